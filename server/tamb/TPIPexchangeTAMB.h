// The server's key-exchange method: fresh key material, encrypted with
// single DES under a key-encryption key that both sides derive with SHA-1
// from the two nonces and a shared 3-byte constant.
#pragma once

#include "TPIPmethods.h"

class TPIPexchangeTAMB : public TPIPbExchangeMethod {
public:
    static constexpr unsigned short kID = 1;
    static constexpr unsigned int kNonceLength = 20;
    // Largest key length whose response still fits the 16-bit data length.
    static constexpr unsigned int kMaxKeyLength = 65511;

    // kekConstant: the 3 bytes hashed into the key-encryption key; null means
    // 00 00 00.
    explicit TPIPexchangeTAMB(const unsigned char* kekConstant = nullptr);
    TPIPexchangeTAMB(const TPIPexchangeTAMB& other);
    TPIPexchangeTAMB& operator=(const TPIPexchangeTAMB&) = delete;
    ~TPIPexchangeTAMB() override;

    TPIPbExchangeMethod* tpxmClone() override;
    int tpxmForInitReq(unsigned char** data, unsigned short* len) override;
    int tpxmFromInitReq(unsigned char* data, const unsigned short len) override;
    int tpxmForInitResp(unsigned char** data, unsigned short* len) override;
    int tpxmFromInitResp(unsigned char* data, const unsigned short len) override;
    int tpxmForExchangeReq(unsigned char** data, unsigned short* len) override;
    int tpxmFromExchangeReq(unsigned char* data, const unsigned short len) override;
    int tpxmForExchangeResp(unsigned char** data, unsigned short* len) override;
    int tpxmFromExchangeResp(unsigned char* data, const unsigned short len) override;

    unsigned char* tpxmDataP = nullptr;
    int tpxmDataLength = 0;
    unsigned char tpxmClientNonce[kNonceLength] = {};
    unsigned char tpxmKekConstant[3] = {};

private:
    void tpxmSetData(unsigned char* data, int len);
    int tpxmMakeKek(const unsigned char* serverNonce, unsigned char kek[8]);
};
