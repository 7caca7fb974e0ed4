// Key chase with SHA-1: every next key derives from the current key and the
// key the session started with.
#pragma once

#include "TPIPmethods.h"

class TPIPchaseSHS : public TPIPbChaseMethod {
public:
    static constexpr unsigned short kID = 3;

    TPIPchaseSHS();
    TPIPchaseSHS(const TPIPchaseSHS& other);
    TPIPchaseSHS& operator=(const TPIPchaseSHS&) = delete;
    ~TPIPchaseSHS() override;

    TPIPbChaseMethod* tpcmClone() override;
    int tpcmFromInitReq(unsigned char* data, const unsigned short len) override;
    int tpcmForInitReq(unsigned char** data, unsigned short* len) override;
    int tpcmFromInitResp(unsigned char* data, const unsigned short len) override;
    int tpcmForInitResp(unsigned char** data, unsigned short* len) override;
    int tpcmPreset(void* key, unsigned int len) override;
    int tpcmChase(void* key, unsigned int len, int* changed) override;

    uint32_t tpcmSecretLength = 0;
    unsigned char* tpcmSecretP = nullptr;

private:
    void tpcmDropSecret();
};
