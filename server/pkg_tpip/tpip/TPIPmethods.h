// The three families of session methods: key exchange, parcel encryption and
// key chase. The endpoint keeps registered prototypes and works on clones.
#pragma once

#include "TPIPpackage.h"

// Declared ahead because tpemChase takes a pointer to it before the class is defined.
class TPIPbChaseMethod;

// This family owns heap memory, so it has its own copy constructor and destructor; a defaulted
// copy would leave two objects holding the same tpxmKeyP.
class TPIPbExchangeMethod : public TPIPbPackage {
public:
    explicit TPIPbExchangeMethod(unsigned short id) : tpxmID(id) {}
    TPIPbExchangeMethod(const TPIPbExchangeMethod& other);
    TPIPbExchangeMethod& operator=(const TPIPbExchangeMethod&) = delete;
    ~TPIPbExchangeMethod() override;

    // Copies a method through its base pointer without knowing the concrete type, which a copy
    // constructor alone cannot do.
    virtual TPIPbExchangeMethod* tpxmClone() = 0;
    // The For methods hand out a buffer and its length, the From methods take received bytes. The
    // 16-bit length limits one block of method data to 65535 bytes.
    virtual int tpxmForInitReq(unsigned char** data, unsigned short* len) = 0;
    virtual int tpxmFromInitReq(unsigned char* data, const unsigned short len) = 0;
    virtual int tpxmForInitResp(unsigned char** data, unsigned short* len) = 0;
    virtual int tpxmFromInitResp(unsigned char* data, const unsigned short len) = 0;
    // A second round which the other two families lack: they have only the Init steps and are
    // given their key through tpemSetKey and tpcmPreset.
    virtual int tpxmForExchangeReq(unsigned char** data, unsigned short* len) = 0;
    virtual int tpxmFromExchangeReq(unsigned char* data, const unsigned short len) = 0;
    virtual int tpxmForExchangeResp(unsigned char** data, unsigned short* len) = 0;
    virtual int tpxmFromExchangeResp(unsigned char* data, const unsigned short len) = 0;

    // The session key once the exchange produced it (still owned here).
    int tpxmGetKey(void** key, unsigned int* len);

    // Replaces the session key by a copy of the given bytes; the old key is
    // wiped and freed.
    void tpxmSetKeyBytes(const unsigned char* key, unsigned int len);

    unsigned short tpxmID;
    unsigned int tpxmKeyLength = 0;
    unsigned char* tpxmKeyP = nullptr;

private:
    // Private, while tpxmKeyLength is public and can be changed without the buffer changing size.
    unsigned int tpxmKeyBytes = 0; // allocated length of tpxmKeyP
};

// The defaulted copy covers only the ID and the error code. A derived class that owns key material
// has to copy it itself, as TPIPencryptDES does with its own copy constructor.
class TPIPbEncryptMethod : public TPIPbPackage {
public:
    explicit TPIPbEncryptMethod(unsigned short id) : tpemID(id) {}
    TPIPbEncryptMethod(const TPIPbEncryptMethod&) = default;
    TPIPbEncryptMethod& operator=(const TPIPbEncryptMethod&) = delete;
    ~TPIPbEncryptMethod() override = default;

    virtual TPIPbEncryptMethod* tpemClone() = 0;
    virtual int tpemFromInitReq(unsigned char* data, const unsigned short len) = 0;
    virtual int tpemForInitReq(unsigned char** data, unsigned short* len) = 0;
    virtual int tpemFromInitResp(unsigned char* data, const unsigned short len) = 0;
    virtual int tpemForInitResp(unsigned char** data, unsigned short* len) = 0;
    virtual unsigned int tpemMaxClear(unsigned int n) = 0;
    virtual unsigned int tpemKeySize() = 0;
    virtual int tpemSetKey(void* key, unsigned int len) = 0;
    virtual int tpemChase(TPIPbChaseMethod* chase) = 0;
    // The capacity of out is passed apart from inLen because cipher text can be longer than the
    // clear text. The result is unsigned, so it cannot report a failure as a negative number.
    virtual unsigned long tpemEncrypt(void* in, unsigned long inLen, void* out, unsigned long outSize) = 0;
    virtual unsigned long tpemDecrypt(void* in, unsigned long inLen, void* out, unsigned long outSize) = 0;

    unsigned short tpemID;
};

class TPIPbChaseMethod : public TPIPbPackage {
public:
    explicit TPIPbChaseMethod(unsigned short id) : tpcmID(id) {}
    TPIPbChaseMethod(const TPIPbChaseMethod&) = default;
    TPIPbChaseMethod& operator=(const TPIPbChaseMethod&) = delete;
    ~TPIPbChaseMethod() override = default;

    virtual TPIPbChaseMethod* tpcmClone() = 0;
    virtual int tpcmFromInitReq(unsigned char* data, const unsigned short len) = 0;
    virtual int tpcmForInitReq(unsigned char** data, unsigned short* len) = 0;
    virtual int tpcmFromInitResp(unsigned char* data, const unsigned short len) = 0;
    virtual int tpcmForInitResp(unsigned char** data, unsigned short* len) = 0;
    virtual int tpcmPreset(void* key, unsigned int len) = 0;
    virtual int tpcmChase(void* key, unsigned int len, int* changed) = 0;

    unsigned short tpcmID;
};
