// Message digests of the security package: SHS (variant 1 = SHA-1, variant 0
// = the original form of the standard), MD4 and MD5.
#ifndef PKGSEC_DIGEST_H
#define PKGSEC_DIGEST_H

#include <cstddef>
#include <cstdint>

#include "pkgsec_root.h"

class PKGSECbDigest : public PKGSEC {
public:
    // "shs" (SHA-1), "shs.0", "md4", "md5" (exact, case sensitive), else null.
    // The caller owns the object.
    static PKGSECbDigest* psdNew(const char* name);

    explicit PKGSECbDigest(uint32_t digestLen) : psdDigestLen(digestLen) {}
    virtual ~PKGSECbDigest();

    // Starts a new message.
    virtual void psdReset() = 0;
    // Adds len bytes to the message.
    virtual void psdUpdate(const unsigned char* data, uint32_t len) = 0;
    // Completes the message and returns the digest (psdGetDigestLen() bytes)
    // held inside the object, valid until the next psdFinish/psdReset or the
    // object's destruction. Reset before hashing again.
    virtual const unsigned char* psdFinish() = 0;

    uint32_t psdGetDigestLen() const { return psdDigestLen; }

protected:
    uint32_t psdDigestLen;
};

class PKGSECdigestSHS : public PKGSECbDigest {
public:
    // variant 1: SHA-1; variant 0: the original form (no rotation in the
    // message schedule).
    explicit PKGSECdigestSHS(uint32_t variant = 1);
    ~PKGSECdigestSHS() override; // wipes state, buffer and digest

    void psdReset() override;
    void psdUpdate(const unsigned char* data, uint32_t len) override;
    const unsigned char* psdFinish() override;

    // Compression of one 64-byte block into the five chaining words.
    void psdTransform(uint32_t* state, const unsigned char* block) const;
    // Writes words as big-endian bytes (count bytes, a multiple of 4).
    static void psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count);

    // Dispatch between the CPU's SHA instructions and the portable code.
    // psdHardwareAvailable: 1 when this CPU has them. psdForcePortable(1)
    // makes every object use the portable code (test and benchmark seam);
    // psdForcePortable(0) restores the automatic choice.
    static int psdHardwareAvailable();
    static void psdForcePortable(int on);

private:
    void psdBlocks(const unsigned char* data, uint32_t nBlocks);

    uint32_t psdVariant;
    uint32_t psdState[5];
    uint32_t psdCount[2]; // bit count, high word first
    unsigned char psdBuffer[64];
    unsigned char psdDigest[20];
};

// MD4 and MD5: the same buffering, padding and little-endian output around
// their own compression function.
class PKGSECdigestMDx : public PKGSECbDigest {
public:
    ~PKGSECdigestMDx() override; // wipes state, buffer and digest

    void psdReset() override;
    void psdUpdate(const unsigned char* data, uint32_t len) override;
    const unsigned char* psdFinish() override;

protected:
    // Compresses nBlocks whole 64-byte blocks into the four chaining words.
    typedef void (*psdBlocksFn)(uint32_t* state, const unsigned char* data, size_t nBlocks);
    explicit PKGSECdigestMDx(psdBlocksFn blocks);

private:
    psdBlocksFn psdBlocks;
    uint32_t psdState[4];
    uint32_t psdCount[2]; // bit count, low word first
    unsigned char psdBuffer[64];
    unsigned char psdDigest[16];
};

class PKGSECdigestMD4 : public PKGSECdigestMDx {
public:
    PKGSECdigestMD4();

    static void psdTransform(uint32_t* state, const unsigned char* block);
    // Writes words as little-endian bytes.
    static void psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count);
};

class PKGSECdigestMD5 : public PKGSECdigestMDx {
public:
    PKGSECdigestMD5();

    static void psdTransform(uint32_t* state, const unsigned char* block);
    static void psdIntToChar(const uint32_t* words, unsigned char* bytes, uint32_t count);
};

#endif
