#include "TPIPparcel.h"

#include <cstring>
#include <ios>
#include <string.h>

#include "TPIPendpoint.h"
#include "TPIPmethods.h"
#include "vwire.h"

const unsigned char TPIP_ID_STD[4] = {'T', 'P', 'P', 'a'};
const unsigned char TPIP_ID_ENCRYPT[4] = {'T', 'P', 'S', 'a'};
const unsigned char TPIP_ID_ENVELOPE[4] = {'T', 'P', 'E', 'a'};

namespace {
// Fixed working buffers; the server has one thread, and no parcel operation
// runs inside another one.
constexpr unsigned int kWorkSize = 65536;
thread_local unsigned char workRaw[kWorkSize];
thread_local unsigned char workClear[kWorkSize];

// Error code for a raw read that came back short: the endpoint's own code
// when the read failed, NETWORK when the connection ended early.
TPIPerrCode shortReadCode(TPIPbEndpoint* ep, int got) {
    if (got < 0)
        return ep->tpErrCode;
    ep->tpErrCode = TPIPerrCode::NETWORK;
    return TPIPerrCode::NETWORK;
}

// The part of a header after its fixed fields: the error number and its
// flags when the parcel carries TPI_F_ERROR.
void putErrorData(const TPIPparcel& parcel, VWireWriter& w) {
    if ((parcel.pclFlags & TPI_F_ERROR) == 0)
        return;
    w.BE16(parcel.pclError);
    w.BE16(parcel.pclErrorFlags);
    TPIP_DEBUG("...put TPI_F_ERROR data");
}

// The flags of one parcel of a run sent under the caller's flags: START only
// on the first parcel, END only on the one that takes the rest (left bytes,
// room per parcel).
uint32_t runFlags(uint32_t callerFlags, bool first, unsigned int left, unsigned int room) {
    uint32_t flags = callerFlags & ~(TPI_F_START | TPI_F_END);
    if (first && (callerFlags & TPI_F_START) != 0)
        flags |= TPI_F_START;
    if (left <= room && (callerFlags & TPI_F_END) != 0)
        flags |= TPI_F_END;
    return flags;
}

// Whether the connection may hold back the parcel with the given index in
// its run (0 for the first) for the ones after it: only when more of the run
// follows (left bytes, chunk of this parcel), and not at the first parcel of
// a run or every sixteenth after it. Held parcels go out with the next one
// that is not held, so a long run costs one send per sixteen parcels, while
// the reader starts on the first parcel at once and never waits for more
// than sixteen to be encrypted.
constexpr unsigned int kPushEvery = 16;

int holdForNext(unsigned int index, unsigned int left, unsigned int chunk) {
    return left > chunk && index % kPushEvery != 0 ? 1 : 0;
}

// Moves to the next key after a parcel when a chase is in force; false, with
// the endpoint's code set, when the method cannot.
bool chaseKey(TPIPbEndpoint* ep, TPIPbEncryptMethod* em) {
    if (ep->tpeActiveChaseP == nullptr)
        return true;
    TPIP_DEBUG("...chasing key");
    if (em->tpemChase(ep->tpeActiveChaseP))
        return true;
    ep->tpErrCode = em->tpErrCode;
    return false;
}
} // namespace

TPIPparcel::~TPIPparcel() {
    pclDropData();
}

void TPIPparcel::pclDropData() {
    if (pclDataP != nullptr) {
        explicit_bzero(pclDataP, pclDataLength);
        delete[] pclDataP;
    }
    pclDataP = nullptr;
    pclDataLength = 0;
}

unsigned char* TPIPparcel::pclPassOffData() {
    if (pclDataP == nullptr) {
        tpErrCode = TPIPerrCode::NO_DATA;
        return nullptr;
    }
    unsigned char* d = pclDataP;
    pclDataP = nullptr;
    pclDataLength = 0;
    return d;
}

int TPIPparcel::pclReceive(TPIPbEndpoint* ep) {
    TPIP_DEBUG("Read parcel header...");
    unsigned char hdr[6];
    int got = ep->tpeRawRead(hdr, 6);
    if (got == 0) {
        TPIP_DEBUG("...can't read anything");
        pclDropData();
        return 1;
    }
    if (got != 6) {
        TPIP_DEBUG("...can't read header");
        tpErrCode = shortReadCode(ep, got);
        return 0;
    }
    VWireReader head(hdr, sizeof hdr);
    const unsigned char* id = head.Bytes(4);
    const unsigned int rest = head.BE16();
    bool encrypted;
    if (std::memcmp(id, TPIP_ID_ENCRYPT, 4) == 0) {
        encrypted = true;
        TPIP_DEBUG("...encrypted parcel");
    } else if (std::memcmp(id, TPIP_ID_STD, 4) == 0) {
        encrypted = false;
        TPIP_DEBUG("...normal parcel");
        // Once keys are exchanged every parcel must be encrypted: a clear one
        // could have been slipped into the session by anyone on the line.
        if (ep->tpeActiveEncryptP != nullptr) {
            TPIP_DEBUG("...clear parcel refused on an encrypted session");
            tpErrCode = TPIPerrCode::UNSUP;
            return 0;
        }
    } else {
        TPIP_DEBUG("...unsupported TPIP parcel");
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    if (rest > static_cast<unsigned int>(ep->tpeMaxParcel)) {
        TPIP_DEBUG("..." << rest << " is too large, max is " << ep->tpeMaxParcel);
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    TPIP_DEBUG("...read remaining " << rest << " bytes of " << (encrypted ? "encrypted" : "cleartext")
                                    << " parcel");
    got = ep->tpeRawRead(workRaw, static_cast<int>(rest));
    if (got != static_cast<int>(rest)) {
        tpErrCode = shortReadCode(ep, got);
        return 0;
    }

    const unsigned char* inner = workRaw;
    unsigned long innerLen = rest;
    if (encrypted) {
        TPIPbEncryptMethod* em = ep->tpeActiveEncryptP;
        if (em == nullptr) {
            TPIP_DEBUG("...no decryption method?");
            tpErrCode = TPIPerrCode::CORRUPT;
            return 0;
        }
        innerLen = em->tpemDecrypt(workRaw, rest, workClear, kWorkSize - 1);
        if (innerLen == 0) {
            TPIP_DEBUG("...decryption failed");
            tpErrCode = TPIPerrCode::CORRUPT;
            explicit_bzero(workClear, rest);
            return 0;
        }
        if (!chaseKey(ep, em)) {
            tpErrCode = em->tpErrCode;
            explicit_bzero(workClear, innerLen > kWorkSize ? kWorkSize : innerLen);
            return 0;
        }
        if (innerLen > static_cast<unsigned long>(ep->tpeMaxParcel - 6)) {
            TPIP_DEBUG("...clear text size " << innerLen << ", is too large");
            tpErrCode = TPIPerrCode::CORRUPT;
            explicit_bzero(workClear, innerLen > kWorkSize ? kWorkSize : innerLen);
            return 0;
        }
        inner = workClear;
    }

    int result = 0;
    VWireReader in(inner, innerLen);
    const uint8_t sid = in.U8();
    in.Skip(1);
    const uint32_t flags = in.BE32();
    if (!in.ok()) {
        tpErrCode = TPIPerrCode::CORRUPT;
    } else {
        TPIP_DEBUG("...service ID " << unsigned{sid} << ", flags " << std::hex << flags << std::dec);
        pclServiceID = sid;
        pclFlags = flags;
        pclError = 0;
        pclErrorFlags = 0;
        if ((flags & ~TPI_F_ALL) != 0) {
            TPIP_DEBUG("...tried to use unsupported flags");
            tpErrCode = TPIPerrCode::UNSUP;
        } else if ((flags & TPI_F_ERROR) != 0) {
            TPIP_DEBUG("...get TPI_F_ERROR data");
            const uint16_t error = in.BE16();
            const uint16_t errorFlags = in.BE16();
            if (!in.ok()) {
                TPIP_DEBUG("...no room for TPI_F_ERROR");
                tpErrCode = TPIPerrCode::CORRUPT;
            } else {
                pclError = error;
                pclErrorFlags = errorFlags;
                TPIP_DEBUG("...PARCEL ERROR: code " << pclError << ", flags 0x" << std::hex << pclErrorFlags
                                                    << std::dec);
                tpErrCode = TPIPerrCode::PARCEL;
            }
        } else {
            pclDropData();
            const size_t n = in.left();
            const unsigned char* data = in.Bytes(n);
            pclDataP = new unsigned char[n > 0 ? n : 1];
            if (n > 0)
                std::memcpy(pclDataP, data, n);
            pclDataLength = static_cast<uint16_t>(n);
            TPIP_DEBUG("...read parcel (" << pclDataLength << " bytes of msg)");
            result = 1;
        }
    }
    explicit_bzero(const_cast<unsigned char*>(inner), innerLen);
    return result;
}

int TPIPparcel::pclSend(TPIPbEndpoint* ep, const void* data, unsigned int len) {
    TPIP_DEBUG("Writing a parcel...");
    if ((pclFlags & ~TPI_F_ALL) != 0) {
        TPIP_DEBUG("...tried to send unsupported flags" << std::hex << pclFlags << std::dec);
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    if (ep->tpeEncryptAllowed && ep->tpeActiveEncryptP != nullptr) {
        return pclSendCipher(ep, data, len);
    }
    return pclSendClear(ep, data, len);
}

int TPIPparcel::pclSendClear(TPIPbEndpoint* ep, const void* data, unsigned int len) {
    TPIP_DEBUG("Writing " << len << " raw data bytes in a clear parcel");
    const unsigned char* src = static_cast<const unsigned char*>(data);
    // Header: identifier, rest length, service ID, zero, flags, error fields;
    // the length and the flags are set for each parcel of the run.
    unsigned char hdr[16];
    VWireWriter head(hdr, sizeof hdr);
    head.Bytes(TPIP_ID_STD, 4);
    head.BE16(0);
    head.U8(pclServiceID);
    head.U8(0);
    head.BE32(0);
    putErrorData(*this, head);
    const unsigned int hdrLen = static_cast<unsigned int>(head.size());
    const unsigned int room = static_cast<unsigned int>(ep->tpeMaxParcel) - hdrLen;
    for (unsigned int index = 0; len > 0; ++index) {
        unsigned int chunk = len < room ? len : room;
        vwire_Put32(hdr + 8, runFlags(pclFlags, index == 0, len, room));
        vwire_Put16(hdr + 4, hdrLen - 6 + chunk);
        // The header's chunk follows at once, and the next parcel of the
        // run follows the chunk.
        ep->tpeMoreFollows = 1;
        bool written = ep->tpeRawWrite(hdr, static_cast<int>(hdrLen)) == static_cast<int>(hdrLen);
        ep->tpeMoreFollows = holdForNext(index, len, chunk);
        written = written && ep->tpeRawWrite(src, static_cast<int>(chunk)) == static_cast<int>(chunk);
        ep->tpeMoreFollows = 0;
        if (!written) {
            tpErrCode = ep->tpErrCode != TPIPerrCode::NONE ? ep->tpErrCode : TPIPerrCode::NETWORK;
            return 0;
        }
        src += chunk;
        len -= chunk;
    }
    return 1;
}

int TPIPparcel::pclSendCipher(TPIPbEndpoint* ep, const void* data, unsigned int len) {
    TPIP_DEBUG("Writing " << len << " raw data bytes in an encrypted parcel");
    TPIPbEncryptMethod* em = ep->tpeActiveEncryptP;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    const unsigned int cipherRoom = static_cast<unsigned int>(ep->tpeMaxParcel) - 6;
    // Inner header: service ID, zero, flags (set per parcel), error fields.
    unsigned char ihdr[10];
    VWireWriter head(ihdr, sizeof ihdr);
    head.U8(pclServiceID);
    head.U8(0);
    head.BE32(0);
    putErrorData(*this, head);
    const unsigned int ihdrLen = static_cast<unsigned int>(head.size());
    unsigned int maxClear = em->tpemMaxClear(cipherRoom);
    if (maxClear > cipherRoom)
        maxClear = cipherRoom;
    if (maxClear <= ihdrLen) {
        tpErrCode = TPIPerrCode::SYSPROG;
        return 0;
    }
    const unsigned int room = maxClear - ihdrLen;
    for (unsigned int index = 0; len > 0; ++index) {
        unsigned int chunk = len < room ? len : room;
        vwire_Put32(ihdr + 2, runFlags(pclFlags, index == 0, len, room));
        std::memcpy(workClear, ihdr, ihdrLen);
        std::memcpy(workClear + ihdrLen, src, chunk);
        unsigned long clen = em->tpemEncrypt(workClear, ihdrLen + chunk, workRaw + 6, cipherRoom);
        explicit_bzero(workClear, ihdrLen + chunk);
        if (clen == 0 || clen > cipherRoom) {
            // Nothing goes out for a parcel that could not be encrypted, and the
            // key is not chased: both sides stay in step.
            tpErrCode = em->tpErrCode != TPIPerrCode::NONE ? em->tpErrCode : TPIPerrCode::SYSPROG;
            return 0;
        }
        std::memcpy(workRaw, TPIP_ID_ENCRYPT, 4);
        vwire_Put16(workRaw + 4, static_cast<uint32_t>(clen));
        int total = static_cast<int>(6 + clen);
        TPIP_DEBUG("...writing " << total << " byte parcel");
        // The next parcel of the run follows at once, so the connection may
        // put several into one segment.
        ep->tpeMoreFollows = holdForNext(index, len, chunk);
        const bool written = ep->tpeRawWrite(workRaw, total) == total;
        ep->tpeMoreFollows = 0;
        if (!written) {
            tpErrCode = ep->tpErrCode != TPIPerrCode::NONE ? ep->tpErrCode : TPIPerrCode::NETWORK;
            return 0;
        }
        if (!chaseKey(ep, em)) {
            tpErrCode = em->tpErrCode;
            return 0;
        }
        src += chunk;
        len -= chunk;
    }
    return 1;
}
