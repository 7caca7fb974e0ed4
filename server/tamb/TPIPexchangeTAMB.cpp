/*
 * Both halves of a key exchange in one class: the For methods build a message and the From methods
 * check one from the peer. The initial request carries a version and a tag, and its response is
 * empty. The exchange request then brings a key length and the client's nonce, and the response
 * brings the server's nonce and the encrypted key. The nonce and key length stay in the object
 * between calls, so the exchange request must be made or read before the response.
 */
#include "TPIPexchangeTAMB.h"

#include <cstring>
#include <string.h>
#include <vector>

#include "PKGLOGdebug.h"
#include "pkgsec_digest.h"
#include "pkgsec_random.h"
#include "pkgsec_skey.h"
#include "vwire.h"

namespace {
const char kTag[] = "[zol]ps_morlant";
constexpr unsigned int kTagLength = 15;
constexpr unsigned int kInitReqLength = 3 + kTagLength;
// Two bytes of key length and 20 of nonce make 22 bytes.
constexpr unsigned int kExchReqLength = 2 + TPIPexchangeTAMB::kNonceLength;

void logKekFailure() {
    PLD_LOG("Unable to fix or set key-encryption-key");
}
} // namespace

TPIPexchangeTAMB::TPIPexchangeTAMB(const unsigned char* kekConstant) : TPIPbExchangeMethod(kID) {
    if (kekConstant != nullptr)
        std::memcpy(tpxmKekConstant, kekConstant, 3);
}

TPIPexchangeTAMB::TPIPexchangeTAMB(const TPIPexchangeTAMB& other)
    : TPIPbExchangeMethod(other), tpxmDataLength(other.tpxmDataLength) {
    std::memcpy(tpxmClientNonce, other.tpxmClientNonce, sizeof tpxmClientNonce);
    std::memcpy(tpxmKekConstant, other.tpxmKekConstant, sizeof tpxmKekConstant);
    if (other.tpxmDataP != nullptr) {
        // Each copy needs its own buffer, since each destructor wipes and frees the one it holds.
        tpxmDataP = new unsigned char[tpxmDataLength > 0 ? tpxmDataLength : 1];
        std::memcpy(tpxmDataP, other.tpxmDataP, static_cast<size_t>(tpxmDataLength));
    }
}

TPIPexchangeTAMB::~TPIPexchangeTAMB() {
    tpxmSetData(nullptr, 0);
    // A plain memset just before the object dies could be optimised away; explicit_bzero is not.
    explicit_bzero(tpxmClientNonce, sizeof tpxmClientNonce);
}

TPIPbExchangeMethod* TPIPexchangeTAMB::tpxmClone() {
    return new TPIPexchangeTAMB(*this);
}

// Takes ownership of data, which must come from new[] or be null. A message handed out by a For
// method is this same buffer, so the caller must not free it and can use it only until the next
// For call that replaces it or the object's end.
void TPIPexchangeTAMB::tpxmSetData(unsigned char* data, int len) {
    if (tpxmDataP != nullptr) {
        // The wipe uses the old length, so it has to come before the new length is stored.
        explicit_bzero(tpxmDataP, static_cast<size_t>(tpxmDataLength));
        delete[] tpxmDataP;
    }
    tpxmDataP = data;
    tpxmDataLength = len;
}

// The order of the three inputs is part of the protocol: both sides hash 20 + 20 + 3 = 43 bytes
// and must get the same result. The client nonce must already be in the object. Returns 0 when the
// key cannot be fixed.
int TPIPexchangeTAMB::tpxmMakeKek(const unsigned char* serverNonce, unsigned char kek[8]) {
    PKGSECdigestSHS d(1);
    d.psdReset();
    d.psdUpdate(serverNonce, kNonceLength);
    d.psdUpdate(tpxmClientNonce, kNonceLength);
    d.psdUpdate(tpxmKekConstant, 3);
    const unsigned char* h = d.psdFinish();
    // SHA-1 gives 20 bytes, and the key is the last eight, at offsets 12 to 19.
    std::memcpy(kek, h + 12, 8);
    d.psdReset();
    return PKGSECskeyDES::psskFixKey(kek, 8);
}

int TPIPexchangeTAMB::tpxmForInitReq(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // Version 1.0, then the counted tag.
    unsigned char* d = new unsigned char[kInitReqLength];
    VWireWriter w(d, kInitReqLength);
    w.U8(1);
    w.U8(0);
    w.U8(kTagLength);
    w.Bytes(kTag, kTagLength);
    tpxmSetData(d, kInitReqLength);
    *data = d;
    *len = kInitReqLength;
    return 1;
}

int TPIPexchangeTAMB::tpxmFromInitReq(unsigned char* data, const unsigned short len) {
    VWireReader r(data, len);
    const unsigned major = r.U8();
    const unsigned minor = r.U8();
    const unsigned tagLength = r.U8();
    const unsigned char* tag = r.Bytes(kTagLength);
    // The reader's state is tested before the tag is compared, so a short message is rejected
    // without looking at tag bytes. AtEnd also rejects extra bytes after the tag.
    if (!r.ok() || !r.AtEnd() || major != 1 || minor != 0 || tagLength != kTagLength ||
        std::memcmp(tag, kTag, kTagLength) != 0) {
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    return 1;
}

int TPIPexchangeTAMB::tpxmForInitResp(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    tpxmSetData(nullptr, 0);
    *data = nullptr;
    *len = 0;
    return 1;
}

int TPIPexchangeTAMB::tpxmFromInitResp(unsigned char*, const unsigned short len) {
    if (len != 0) {
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    return 1;
}

int TPIPexchangeTAMB::tpxmForExchangeReq(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // The length travels in two bytes, so a larger one would be cut off without notice.
    if (tpxmKeyLength > 0xFFFF) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // Every request draws a new nonce, which replaces the one an earlier response would have
    // needed.
    PKGSECrandom r;
    r.psrFill(tpxmClientNonce, kNonceLength);
    // The key length asked for, then the client's nonce.
    unsigned char* d = new unsigned char[kExchReqLength];
    VWireWriter w(d, kExchReqLength);
    w.BE16(tpxmKeyLength);
    w.Bytes(tpxmClientNonce, kNonceLength);
    tpxmSetData(d, kExchReqLength);
    *data = d;
    *len = kExchReqLength;
    return 1;
}

int TPIPexchangeTAMB::tpxmFromExchangeReq(unsigned char* data, const unsigned short len) {
    VWireReader r(data, len);
    const unsigned int keyLength = r.BE16();
    const unsigned char* nonce = r.Bytes(kNonceLength);
    if (!r.ok() || !r.AtEnd()) {
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    // The object changes only after the whole message has passed. The length is not limited here;
    // tpxmForExchangeResp refuses one that is too large.
    tpxmKeyLength = keyLength;
    std::memcpy(tpxmClientNonce, nonce, kNonceLength);
    return 1;
}

int TPIPexchangeTAMB::tpxmForExchangeResp(unsigned char** data, unsigned short* len) {
    if (data == nullptr || len == nullptr) {
        tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    const unsigned int k = tpxmKeyLength;
    if (k > kMaxKeyLength) {
        // The response length would not fit its 16-bit field.
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    // Rounds up to whole 8-byte DES blocks and always leaves 1 to 8 random bytes in front of the
    // key: k = 20 gives 24, and k = 16 also gives 24. The largest k, 65511, gives 65512, and with
    // the 22 header bytes 65534 still fits in 16 bits.
    const unsigned int n = k - (k % 8) + 8;
    std::vector<unsigned char> r(n);
    unsigned char serverNonce[kNonceLength];
    PKGSECrandom rnd;
    rnd.psrFill(r.data(), n);
    rnd.psrFill(serverNonce, kNonceLength);

    int result = 0;
    unsigned char kekBytes[8];
    PKGSECskeyDES kek(1);
    unsigned char* out = nullptr;
    if (!tpxmMakeKek(serverNonce, kekBytes) || !kek.psskSetKey(kekBytes, 8)) {
        logKekFailure();
        tpErrCode = TPIPerrCode::SYSPROG;
    } else {
        // The server's nonce, the length of the wrapped key and the key.
        out = new unsigned char[n + 22];
        VWireWriter w(out, n + 22);
        w.Bytes(serverNonce, kNonceLength);
        w.BE16(n);
        result = 1;
        for (unsigned int off = 0; off < n; off += 8) {
            // Offset 22 skips the nonce (20) and the length field (2).
            if (!kek.psskEncrypt(r.data() + off, out + 22 + off)) {
                tpErrCode = TPIPerrCode::SYSPROG;
                result = 0;
                break;
            }
        }
        if (result) {
            // The key is the tail of the random block: with k = 20 and n = 24 it starts at byte 4.
            // The receiver cuts it at the same place.
            tpxmSetKeyBytes(r.data() + (n - k), k);
            tpxmKeyLength = k;
            tpxmSetData(out, static_cast<int>(n + 22));
            *data = out;
            *len = static_cast<unsigned short>(n + 22);
        } else {
            delete[] out;
        }
    }
    // Success and failure both come through here, so the plain key block and the derived key are
    // wiped either way.
    explicit_bzero(r.data(), r.size());
    explicit_bzero(kekBytes, sizeof kekBytes);
    kek.psskSetKey(nullptr, 0);
    return result;
}

int TPIPexchangeTAMB::tpxmFromExchangeResp(unsigned char* data, const unsigned short len) {
    // The server's nonce, the length of the wrapped key, the wrapped key,
    // nothing after it.
    VWireReader in(data, len);
    in.Skip(kNonceLength);
    const unsigned int n = in.BE16();
    const unsigned int k = tpxmKeyLength;
    // The counted length must match what is left exactly, which also keeps the decryption loop
    // inside the message.
    if (!in.ok() || in.left() != n) {
        tpErrCode = TPIPerrCode::UNSUP;
        return 0;
    }
    // With n below k the start of the key, n - k, would wrap around as an unsigned value; a
    // partial last block would make the loop run past the buffer.
    if (n < k || n % 8 != 0) {
        tpErrCode = TPIPerrCode::CORRUPT;
        return 0;
    }
    unsigned char kekBytes[8];
    PKGSECskeyDES kek(1);
    int result = 0;
    std::vector<unsigned char> r(n > 0 ? n : 1);
    // The message begins with the server's nonce, and the check above has shown that its 20 bytes
    // are there.
    if (!tpxmMakeKek(data, kekBytes) || !kek.psskSetKey(kekBytes, 8)) {
        logKekFailure();
        tpErrCode = TPIPerrCode::SYSPROG;
    } else {
        result = 1;
        for (unsigned int off = 0; off < n; off += 8) {
            if (!kek.psskDecrypt(data + 22 + off, r.data() + off)) {
                tpErrCode = TPIPerrCode::SYSPROG;
                result = 0;
                break;
            }
        }
        if (result) {
            tpxmSetKeyBytes(r.data() + (n - k), k);
            tpxmKeyLength = k;
        }
    }
    explicit_bzero(r.data(), r.size());
    explicit_bzero(kekBytes, sizeof kekBytes);
    kek.psskSetKey(nullptr, 0);
    return result;
}
