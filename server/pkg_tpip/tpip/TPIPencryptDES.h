// DES-CBC encryption of parcel bodies with one, two or three key parts: a
// clear sequence block seeds the chaining, a CRC-32 and a pad count close
// the cipher text, and the key is chased after every parcel.
#pragma once

#include "TPIPmethods.h"

class PKGSECskeyDES;

class TPIPencryptDES : public TPIPbEncryptMethod {
public:
    static constexpr unsigned short kID = 3;

    TPIPencryptDES(unsigned int minCount, unsigned int maxCount);
    TPIPencryptDES(const TPIPencryptDES& other);
    TPIPencryptDES& operator=(const TPIPencryptDES&) = delete;
    ~TPIPencryptDES() override;

    TPIPbEncryptMethod* tpemClone() override;
    int tpemFromInitReq(unsigned char* data, const unsigned short len) override;
    int tpemForInitReq(unsigned char** data, unsigned short* len) override;
    int tpemFromInitResp(unsigned char* data, const unsigned short len) override;
    int tpemForInitResp(unsigned char** data, unsigned short* len) override;
    unsigned int tpemMaxClear(unsigned int n) override;
    unsigned int tpemKeySize() override;
    int tpemSetKey(void* key, unsigned int len) override;
    int tpemChase(TPIPbChaseMethod* chase) override;
    unsigned long tpemEncrypt(void* in, unsigned long inLen, void* out, unsigned long outSize) override;
    unsigned long tpemDecrypt(void* in, unsigned long inLen, void* out, unsigned long outSize) override;

    uint32_t tpemMinCount;
    uint32_t tpemMaxCount;
    uint32_t tpemSendSeq = 0;
    uint32_t tpemRecvSeq = 0;
    int tpemRecvLearned = 0;
    unsigned char* tpemInitDataP;
    uint8_t tpemKeyCount = 0;
    PKGSECskeyDES* tpemKeyP = nullptr;

private:
    void tpemPrepareKey();
};
