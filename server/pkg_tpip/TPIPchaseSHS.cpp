/*
 * Renews a key in place by hashing it with SHA-1 in blocks of up to 20 bytes. tpcmPreset must come
 * first: it keeps a copy of the original key as the secret and replaces the caller's key by its
 * hash. Each tpcmChase then hashes the current key together with that secret, so the caller's
 * buffer carries the state from step to step. The method has no parameters to negotiate, so its
 * init messages are empty. The secret is wiped before its memory is released.
 */
#include "TPIPchaseSHS.h"

#include <cstring>
#include <string.h>

#include "pkgsec_digest.h"

namespace {
constexpr unsigned int kBlock = 20; // SHA-1 digest length

// Replaces `len` bytes of `key` (at most one block) by the trailing bytes of
// SHA-1 over the given parts. One digest object serves every block of a key;
// its destructor wipes what the last block left in it.
void hashInto(PKGSECdigestSHS& d, unsigned char* key, unsigned int len, const unsigned char* a,
              unsigned int alen, const unsigned char* b, unsigned int blen) {
    // Needed for each block, as the shared object would otherwise go on from the previous one.
    d.psdReset();
    d.psdUpdate(a, alen);
    if (b != nullptr)
        d.psdUpdate(b, blen);
    const unsigned char* h = d.psdFinish();
    // Keeps the end of the digest: for len 5 the copy starts at byte 15 and takes bytes 15 to 19.
    std::memcpy(key, h + (kBlock - len), len);
}
} // namespace

TPIPchaseSHS::TPIPchaseSHS() : TPIPbChaseMethod(kID) {}

// The secret gets its own memory, so original and clone can each wipe and free theirs. Without a
// secret the copy also needs a preset before it can chase.
TPIPchaseSHS::TPIPchaseSHS(const TPIPchaseSHS& other) : TPIPbChaseMethod(other) {
    if (other.tpcmSecretP != nullptr) {
        tpcmSecretLength = other.tpcmSecretLength;
        tpcmSecretP = new unsigned char[tpcmSecretLength];
        std::memcpy(tpcmSecretP, other.tpcmSecretP, tpcmSecretLength);
    }
}

TPIPchaseSHS::~TPIPchaseSHS() {
    tpcmDropSecret();
}

void TPIPchaseSHS::tpcmDropSecret() {
    if (tpcmSecretP != nullptr) {
        // Used instead of memset, which may be optimized away just before a delete. It needs the
        // old length, so the members are reset afterwards.
        explicit_bzero(tpcmSecretP, tpcmSecretLength);
        delete[] tpcmSecretP;
    }
    tpcmSecretP = nullptr;
    tpcmSecretLength = 0;
}

TPIPbChaseMethod* TPIPchaseSHS::tpcmClone() {
    return new TPIPchaseSHS(*this);
}

// Any parameter data counts as corrupt, in the request as in the response.
int TPIPchaseSHS::tpcmFromInitReq(unsigned char*, const unsigned short len) {
    if (len != 0) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    return 1;
}

int TPIPchaseSHS::tpcmFromInitResp(unsigned char* data, const unsigned short len) {
    return tpcmFromInitReq(data, len);
}

// Success with null and 0 means there is nothing to send; the caller has no memory to free.
int TPIPchaseSHS::tpcmForInitReq(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    *data = nullptr;
    *len = 0;
    return 1;
}

int TPIPchaseSHS::tpcmForInitResp(unsigned char** data, unsigned short* len) {
    return tpcmForInitReq(data, len);
}

int TPIPchaseSHS::tpcmPreset(void* keyV, unsigned int len) {
    TPIP_DEBUG("Preset key chase");
    if (keyV == nullptr || len == 0) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    unsigned char* key = static_cast<unsigned char*>(keyV);
    tpcmDropSecret();
    tpcmSecretP = new unsigned char[len];
    // The secret must be copied before the loop, which overwrites the caller's key with its hash.
    std::memcpy(tpcmSecretP, key, len);
    tpcmSecretLength = len;
    PKGSECdigestSHS d(1);
    // A length of 45 gives blocks of 20, 20 and 5 bytes; each depends only on the same stretch of
    // the secret.
    for (unsigned int off = 0; off < len; off += kBlock) {
        unsigned int n = len - off < kBlock ? len - off : kBlock;
        hashInto(d, key + off, n, tpcmSecretP + off, n, nullptr, 0);
    }
    return 1;
}

int TPIPchaseSHS::tpcmChase(void* keyV, unsigned int len, int* changed) {
    TPIP_DEBUG("Chasing key");
    if (tpcmSecretP == nullptr) {
        TPIP_DEBUG("...no original key?");
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    // The length must equal that of the preset, because key and secret are read at the same
    // offsets.
    if (keyV == nullptr || changed == nullptr || len != tpcmSecretLength) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    unsigned char* key = static_cast<unsigned char*>(keyV);
    PKGSECdigestSHS d(1);
    for (unsigned int off = 0; off < len; off += kBlock) {
        unsigned int n = len - off < kBlock ? len - off : kBlock;
        // The block is hashed into its own place: psdFinish has taken all of it
        // before the digest is copied over it.
        hashInto(d, key + off, n, key + off, n, tpcmSecretP + off, n);
    }
    *changed = 1;
    return 1;
}
