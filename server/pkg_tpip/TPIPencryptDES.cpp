/*
 * Encrypts and decrypts messages with one to three DES keys in CBC mode, after agreeing on the key
 * count with the peer. One side offers a range with tpemForInitReq, the other picks from it in
 * tpemFromInitReq and answers with tpemForInitResp, and tpemFromInitResp takes the answer. Both
 * sides thereby create the key object that tpemSetKey fills; without it, encrypting, decrypting
 * and chasing end in ORDER. An encrypted message is a clear header with a sequence number, chained
 * blocks, and a last block with CRC and pad count. The sequence numbers carry over from one
 * message to the next.
 */
#include "TPIPencryptDES.h"

#include <cstring>
#include <ios>
#include <string.h>

#include "TPIPpackage.h"
#include "pkgsec_crc.h"
#include "pkgsec_random.h"
#include "pkgsec_skey.h"
#include "vwire.h"

namespace {
void xorBlock(unsigned char* v, const unsigned char* p) {
    for (int i = 0; i < 8; ++i)
        v[i] ^= p[i];
}
// Brings 0 up to 1 and anything above 3 down to 3, so that eight bytes per key fit the 24-byte
// work buffers.
uint32_t clampCount(uint32_t c) {
    return c == 0 ? 1 : (c > 3 ? 3 : c);
}
} // namespace

// A reversed pair collapses to its upper limit: (3, 2) becomes 2 and 2. The first sequence number
// is random, and the receiver learns it from the first message.
TPIPencryptDES::TPIPencryptDES(unsigned int minCount, unsigned int maxCount)
    : TPIPbEncryptMethod(kID), tpemMinCount(clampCount(minCount)), tpemMaxCount(clampCount(maxCount)),
      tpemInitDataP(new unsigned char[4]()) {
    if (tpemMinCount > tpemMaxCount)
        tpemMinCount = tpemMaxCount;
    unsigned char seq[4];
    PKGSECrandom r;
    r.psrFill(seq, 4);
    tpemSendSeq = vwire_Get32(seq);
}

// Copies the init buffer and the key object themselves, so that a clone can be given a key and
// outlive the original, as tpeEncodeKeyExchResp requires. The sequence state is carried over too.
TPIPencryptDES::TPIPencryptDES(const TPIPencryptDES& other)
    : TPIPbEncryptMethod(other), tpemMinCount(other.tpemMinCount), tpemMaxCount(other.tpemMaxCount),
      tpemSendSeq(other.tpemSendSeq), tpemRecvSeq(other.tpemRecvSeq), tpemRecvLearned(other.tpemRecvLearned),
      tpemInitDataP(new unsigned char[4]), tpemKeyCount(other.tpemKeyCount) {
    std::memcpy(tpemInitDataP, other.tpemInitDataP, 4);
    if (other.tpemKeyP != nullptr)
        tpemKeyP = new PKGSECskeyDES(*other.tpemKeyP);
}

TPIPencryptDES::~TPIPencryptDES() {
    delete tpemKeyP;
    delete[] tpemInitDataP;
}

TPIPbEncryptMethod* TPIPencryptDES::tpemClone() {
    return new TPIPencryptDES(*this);
}

int TPIPencryptDES::tpemFromInitReq(unsigned char* data, const unsigned short len) {
    if (len != 4 || data == nullptr) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    VWireReader r(data, len);
    const unsigned int modes = r.BE16();
    const unsigned int lo = r.U8();
    const unsigned int hi = r.U8();
    if ((modes & 1u) == 0) {
        TPIP_DEBUG("...no supported modes in " << std::hex << modes << std::dec);
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    if (lo > hi) {
        TPIP_DEBUG("...min/max counts reversed?");
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    // Searches downward so that the highest count the peer allows wins: a range of 1 to 2 gives 2,
    // while 4 to 5 runs down to 0 and is refused.
    unsigned int count = 3;
    while (count > 0 && (count < lo || count > hi))
        --count;
    if (count == 0) {
        TPIP_DEBUG("...unusable key count " << count);
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    tpemKeyCount = static_cast<uint8_t>(count);
    return 1;
}

// tpemKeyCount must be set first, as it decides the size. A key object with a current length of 16
// bytes is replaced when the count is now 3, which needs 24.
void TPIPencryptDES::tpemPrepareKey() {
    if (tpemKeyP != nullptr && tpemKeyP->psskGetCurKeyLen() == tpemKeyCount * 8u) {
        tpemKeyP->psskSetKey(nullptr, 0);
        return;
    }
    delete tpemKeyP;
    tpemKeyP = new PKGSECskeyDES(tpemKeyCount);
}

// Answers with mode 1 and the chosen count, so three keys give 00 01 03. A count of 0 means that
// none has been agreed yet. The returned pointer leads to tpemInitDataP, which this object keeps
// and the next init call overwrites.
int TPIPencryptDES::tpemForInitResp(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    if (tpemKeyCount == 0) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    tpemInitDataP[0] = 0x00;
    tpemInitDataP[1] = 0x01;
    tpemInitDataP[2] = tpemKeyCount;
    *data = tpemInitDataP;
    *len = 3;
    tpemPrepareKey();
    return 1;
}

int TPIPencryptDES::tpemForInitReq(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    tpemInitDataP[0] = 0x00;
    tpemInitDataP[1] = 0x01;
    tpemInitDataP[2] = static_cast<unsigned char>(tpemMinCount);
    tpemInitDataP[3] = static_cast<unsigned char>(tpemMaxCount);
    *data = tpemInitDataP;
    *len = 4;
    return 1;
}

// The mode must be exactly 1 here, while a request may have other bits set beside that one. The
// range check also rules out a count of 0, because tpemMinCount is at least 1.
int TPIPencryptDES::tpemFromInitResp(unsigned char* data, const unsigned short len) {
    if (len != 3 || data == nullptr) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    const unsigned int mode = vwire_Get16(data);
    if (mode != 1) {
        TPIP_DEBUG("...bad mode " << std::hex << mode << std::dec);
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    if (data[2] < tpemMinCount || data[2] > tpemMaxCount) {
        TPIP_DEBUG("...key count outside of range");
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    tpemKeyCount = data[2];
    tpemPrepareKey();
    return 1;
}

// A message costs 13 bytes beside its data (8 of header, 4 of CRC, 1 of pad count), and its length
// is a multiple of 8. Room for 24 bytes thus holds 11 bytes of data, and room for 31 holds no
// more.
unsigned int TPIPencryptDES::tpemMaxClear(unsigned int n) {
    if (n < 16)
        return 0;
    return n - (n % 8) - 13;
}

unsigned int TPIPencryptDES::tpemKeySize() {
    return tpemKeyCount * 8u;
}

int TPIPencryptDES::tpemSetKey(void* key, unsigned int len) {
    if (tpemKeyP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    if (len > 24 || (key == nullptr && len > 0)) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // The parity is fixed in a copy, so the caller's key stays unchanged, and each path from here
    // on ends in the wipe.
    unsigned char work[24] = {};
    if (len > 0)
        std::memcpy(work, key, len);
    int result = 0;
    if (!PKGSECskeyDES::psskFixKey(work, len)) {
        TPIP_DEBUG("...unable to fix DES key parity");
        tpErrCode = TPIPerrCode::PARAM;
    } else if (!tpemKeyP->psskSetKey(work, len)) {
        TPIP_DEBUG("...unable to set DES key");
        tpErrCode = TPIPerrCode::SYSPROG;
    } else {
        result = 1;
    }
    explicit_bzero(work, sizeof work);
    return result;
}

// The chase method works on a copy of the current key. Unless it sets changed, the key in use
// stays and the call still succeeds; a changed key gets its parity fixed before it is installed.
int TPIPencryptDES::tpemChase(TPIPbChaseMethod* chase) {
    TPIP_DEBUG("Chase DES key");
    if (tpemKeyP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    if (chase == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    unsigned char work[24];
    uint32_t len = tpemKeyP->psskGetKey(work, sizeof work);
    int result = 0;
    int changed = 0;
    if (len == 0) {
        TPIP_DEBUG("...unable to get the old key");
        tpErrCode = TPIPerrCode::SYSPROG;
    } else if (!chase->tpcmChase(work, len, &changed)) {
        TPIP_DEBUG("...unable to chase the old key");
        tpErrCode = chase->tpErrCode;
    } else if (changed == 0) {
        TPIP_DEBUG("...no chase needed yet");
        result = 1;
    } else if (!PKGSECskeyDES::psskFixKey(work, len)) {
        TPIP_DEBUG("...unable to fix new key parity");
        tpErrCode = TPIPerrCode::SYSPROG;
    } else if (!tpemKeyP->psskSetKey(work, len)) {
        TPIP_DEBUG("...unable to set new key");
        tpErrCode = TPIPerrCode::SYSPROG;
    } else {
        result = 1;
    }
    explicit_bzero(work, sizeof work);
    return result;
}

// Returns the length written, or 0 on failure. An input of 13 bytes gives 32: the header, one full
// block, a block with the other 5 bytes, and the final block with a pad count of 11. Input and
// output must not overlap, as the header is written before any input is read.
unsigned long TPIPencryptDES::tpemEncrypt(void* inV, unsigned long inLen, void* outV, unsigned long outSize) {
    if (tpemKeyP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    // Sizes under 16 need their own test: tpemMaxClear gives 0 for them, which an empty input
    // would pass. The cap keeps a larger size from losing its upper bits in the unsigned int
    // parameter.
    if (outSize < 16 ||
        tpemMaxClear(outSize > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned int>(outSize)) < inLen ||
        (inV == nullptr && inLen > 0) || outV == nullptr) {
        TPIP_DEBUG("...output buffer too small");
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    const unsigned char* in = static_cast<const unsigned char*>(inV);
    unsigned char* out = static_cast<unsigned char*>(outV);
    // The number goes out twice in the clear, and encrypting these 8 bytes gives the first
    // chaining value.
    vwire_Put32(out, tpemSendSeq);
    vwire_Put32(out + 4, tpemSendSeq);
    unsigned char v[8];
    unsigned char work[8];
    unsigned long result = 0;
    unsigned long done = 0;
    unsigned long pos = 8;
    uint32_t crc;
    unsigned long t;
    unsigned int pad;
    if (!tpemKeyP->psskEncrypt(out, v)) {
        TPIP_DEBUG("...unable to encrypt IV");
        tpErrCode = TPIPerrCode::SYSPROG;
        goto wipe;
    }
    while (inLen - done >= 8) {
        xorBlock(v, in + done);
        if (!tpemKeyP->psskEncrypt(v, out + pos)) {
            TPIP_DEBUG("...encryption failure after " << done << " bytes");
            tpErrCode = TPIPerrCode::SYSPROG;
            goto wipe;
        }
        std::memcpy(v, out + pos, 8);
        done += 8;
        pos += 8;
    }
    {
        // The inner block keeps the gotos above from jumping over the construction of c, which C++
        // forbids. The sum covers the header too, which ties the sequence number to the data.
        PKGSECcrcCRC32 c;
        c.pscReset();
        c.pscSumBuffer(out, 8);
        c.pscSumBuffer(in, static_cast<uint32_t>(inLen));
        crc = c.pscGetCRC();
    }
    t = inLen - done;
    pad = static_cast<unsigned int>(8 - t);
    std::memset(work, 0, 8);
    if (t > 0)
        std::memcpy(work, in + done, t);
    // The final block has room for three data bytes in front of CRC and pad count. A rest of 0 to
    // 3 bytes shares it, with a pad of 8 down to 5; a rest of 4 to 7 gets a zero-filled block of
    // its own, and the pad is 12 down to 9.
    if (t >= 4) {
        xorBlock(v, work);
        if (!tpemKeyP->psskEncrypt(v, out + pos)) {
            TPIP_DEBUG("...encryption failure on last block"
                       << " containg input data");
            tpErrCode = TPIPerrCode::SYSPROG;
            goto wipe;
        }
        std::memcpy(v, out + pos, 8);
        pos += 8;
        pad += 8;
        std::memset(work, 0, 8);
    }
    vwire_Put32(work + 3, crc);
    work[7] = static_cast<unsigned char>(pad);
    xorBlock(v, work);
    if (!tpemKeyP->psskEncrypt(v, out + pos)) {
        TPIP_DEBUG("...encryption failure on final block");
        tpErrCode = TPIPerrCode::SYSPROG;
        goto wipe;
    }
    pos += 8;
    // The number moves on only after success, so a failed call leaves no gap that the receiver
    // would refuse.
    ++tpemSendSeq;
    result = pos;
wipe:
    explicit_bzero(v, sizeof v);
    explicit_bzero(work, sizeof work);
    return result;
}

// Holds back the last two blocks, because the pad count in the last one tells how much of the one
// before is data. A success yields at least one byte, so 0 can only mean failure.
unsigned long TPIPencryptDES::tpemDecrypt(void* inV, unsigned long inLen, void* outV, unsigned long outSize) {
    if (tpemKeyP == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    if (inLen % 8 != 0 || inLen < 24 || inV == nullptr || outV == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    if (outSize < inLen - 8) {
        TPIP_DEBUG("...output must be at least " << (inLen - 8) << " bytes for an"
                                                 << " input of " << inLen);
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    const unsigned char* in = static_cast<const unsigned char*>(inV);
    unsigned char* out = static_cast<unsigned char*>(outV);
    uint32_t s = vwire_Get32(in + 4);
    // The first message sets the start: if it carries 41, the next must carry 42, and a repeated
    // or skipped number is refused.
    if (!tpemRecvLearned) {
        tpemRecvSeq = s;
        tpemRecvLearned = 1;
    } else if (s != tpemRecvSeq) {
        TPIP_DEBUG("...sequence " << s << ", expected " << tpemRecvSeq);
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    ++tpemRecvSeq;

    unsigned char v[8];
    unsigned char p1[8];
    unsigned char p2[8];
    unsigned long result = 0;
    unsigned long pos = 8;
    unsigned long outLen = 0;
    unsigned int pad;
    uint32_t crc;
    if (!tpemKeyP->psskEncrypt(in, v)) {
        TPIP_DEBUG("...unable to encrypt IV for CBC block");
        tpErrCode = TPIPerrCode::SYSPROG;
        goto wipe;
    }
    while (inLen - pos > 16) {
        if (!tpemKeyP->psskDecrypt(in + pos, out + outLen)) {
            TPIP_DEBUG("...decryption failure after " << pos << " bytes");
            tpErrCode = TPIPerrCode::SYSPROG;
            goto wipe;
        }
        xorBlock(out + outLen, v);
        // The next block is chained to this cipher block, not to its decrypted form.
        std::memcpy(v, in + pos, 8);
        pos += 8;
        outLen += 8;
    }
    if (!tpemKeyP->psskDecrypt(in + pos, p1)) {
        TPIP_DEBUG("...unable to decrypt next-to-last block");
        tpErrCode = TPIPerrCode::SYSPROG;
        goto wipe;
    }
    xorBlock(p1, v);
    std::memcpy(v, in + pos, 8);
    pos += 8;
    if (!tpemKeyP->psskDecrypt(in + pos, p2)) {
        TPIP_DEBUG("...unable to decrypt final block");
        tpErrCode = TPIPerrCode::SYSPROG;
        goto wipe;
    }
    xorBlock(p2, v);
    pad = p2[7];
    // From 16 on, the unsigned 16 - pad below would be 0 or wrap around.
    if (pad >= 16) {
        TPIP_DEBUG("...excessive padding (" << pad << " bytes) not supported");
        tpErrCode = TPIPerrCode::UNSUP;
        goto wipe;
    }
    {
        // A pad of 5 means all 8 bytes of p1 and 3 of p2; a pad of 11 means 5 bytes of p1 and none
        // of p2.
        unsigned int n1 = pad <= 8 ? 8 : 16 - pad;
        std::memcpy(out + outLen, p1, n1);
        outLen += n1;
        if (pad < 8) {
            std::memcpy(out + outLen, p2, 8 - pad);
            outLen += 8 - pad;
        }
    }
    {
        PKGSECcrcCRC32 c;
        c.pscReset();
        c.pscSumBuffer(in, 8);
        c.pscSumBuffer(out, static_cast<uint32_t>(outLen));
        crc = c.pscGetCRC();
    }
    if (crc != vwire_Get32(p2 + 3)) {
        TPIP_DEBUG("...decryption failure, CRC error");
        tpErrCode = TPIPerrCode::CORRUPT;
        goto wipe;
    }
    result = outLen;
wipe:
    // Whatever was decrypted into the caller's buffer before a refusal (a bad
    // pad count, a failed block, a wrong CRC) must not outlive it.
    if (result == 0)
        explicit_bzero(out, outLen);
    explicit_bzero(v, sizeof v);
    explicit_bzero(p1, sizeof p1);
    explicit_bzero(p2, sizeof p2);
    return result;
}
