// Fuzzes the parcel reader and everything a read can reach: clear and
// encrypted parcels, the application stream with its read-ahead, and core
// messages met on the way (session request, key exchange).
//
// Input: byte 0 chooses the set-up (bit 0: a DES key is already in force,
// bits 1-2: its part count, bit 3: read core messages instead of the
// stream, bit 4: the rest is raw wire even when keyed).
//
// Keyed, the rest is a list of parcels that the harness builds and
// encrypts with the same key (and chases the key after each, as the real
// client does), so decryption, padding, the CRC and the keyed state are
// reached. Each record: control byte (bit 0: send the parcel clear, which a
// keyed endpoint must refuse; bit 1: flip one byte of the cipher text),
// position and mask of that flip, service id, flags, 2-byte length, data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPendpoint.h"
#include "TPIPexchangeTAMB.h"
#include "TPIPparcel.h"
#include "pkgsec_random.h"

namespace {
class WireEndpoint : public TPIPbEndpoint {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    size_t written = 0;
    int tpeRawRead(void* buffer, const int length) override {
        size_t n = size - pos < static_cast<size_t>(length) ? size - pos : static_cast<size_t>(length);
        if (n > 0)
            std::memcpy(buffer, data + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    int tpeRawWrite(const void*, const int length) override {
        written += static_cast<size_t>(length);
        return length;
    }
    int tpeReplaceEndpoint(const unsigned char*, unsigned int) override { return 0; }
};

const unsigned char kKey[24] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
                                0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57};

// A DES method negotiated for count parts and keyed with the known key.
TPIPencryptDES* keyedDes(unsigned count) {
    auto* des = new TPIPencryptDES(count, count);
    unsigned char init[4] = {0, 1, static_cast<unsigned char>(count), static_cast<unsigned char>(count)};
    unsigned char* d;
    unsigned short l;
    des->tpemFromInitReq(init, 4);
    des->tpemForInitResp(&d, &l);
    unsigned char key[24];
    std::memcpy(key, kKey, sizeof key);
    des->tpemSetKey(key, 8 * count);
    return des;
}

TPIPchaseSHS* presetChase(unsigned count) {
    auto* chase = new TPIPchaseSHS();
    unsigned char key[24];
    std::memcpy(key, kKey, sizeof key);
    chase->tpcmPreset(key, 8 * count);
    return chase;
}

void putBE16(std::vector<uint8_t>& w, size_t at, unsigned v) {
    w[at] = static_cast<uint8_t>(v >> 8);
    w[at + 1] = static_cast<uint8_t>(v);
}

// The wire of the parcels the records describe, encrypted as the client
// would send them.
std::vector<uint8_t> buildKeyedWire(const uint8_t* p, size_t n, unsigned count) {
    std::vector<uint8_t> wire;
    TPIPencryptDES* sender = keyedDes(count);
    TPIPchaseSHS* chase = presetChase(count);
    size_t off = 0;
    while (off + 7 <= n && wire.size() < 200000) {
        const uint8_t ctl = p[off], flipAt = p[off + 1], flipMask = p[off + 2];
        const uint8_t sid = p[off + 3], flags = p[off + 4];
        size_t len = (static_cast<size_t>(p[off + 5]) << 8) | p[off + 6];
        off += 7;
        if (len > n - off)
            len = n - off;
        if (len > 1100)
            len = 1100; // a little beyond one parcel's room
        std::vector<uint8_t> inner = {sid, 0, 0, 0, 0, static_cast<uint8_t>(flags & 0x0F)};
        inner.insert(inner.end(), p + off, p + off + len);
        off += len;
        size_t at = wire.size();
        if (ctl & 1) {
            static const uint8_t id[4] = {'T', 'P', 'P', 'a'};
            wire.insert(wire.end(), id, id + 4);
            wire.resize(wire.size() + 2);
            putBE16(wire, at + 4, static_cast<unsigned>(inner.size() & 0xFFFF));
            wire.insert(wire.end(), inner.begin(), inner.end());
            continue;
        }
        std::vector<uint8_t> cipher(inner.size() + 64);
        unsigned long clen = sender->tpemEncrypt(inner.data(), inner.size(), cipher.data(), cipher.size());
        if (clen == 0)
            break;
        sender->tpemChase(chase);
        cipher.resize(clen);
        if ((ctl & 2) && clen > 0)
            cipher[flipAt % clen] ^= flipMask;
        static const uint8_t id[4] = {'T', 'P', 'S', 'a'};
        wire.insert(wire.end(), id, id + 4);
        wire.resize(wire.size() + 2);
        putBE16(wire, at + 4, static_cast<unsigned>(clen & 0xFFFF));
        wire.insert(wire.end(), cipher.begin(), cipher.end());
    }
    delete sender;
    delete chase;
    return wire;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const unsigned char pool[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    PKGSECrandom::psrTestSetPool(pool);
    const uint8_t mode = data[0];
    const unsigned count = ((mode >> 1) & 3) % 3 + 1;
    WireEndpoint ep;
    std::vector<uint8_t> built;
    if ((mode & 1) && !(mode & 16)) {
        built = buildKeyedWire(data + 1, size - 1, count);
        ep.data = built.data();
        ep.size = built.size();
    } else {
        ep.data = data + 1;
        ep.size = size - 1;
    }

    TPIPexchangeTAMB x;
    TPIPencryptDES e(1, 3);
    TPIPchaseSHS c;
    ep.tpeExchangeMethod(&x);
    ep.tpeEncryptMethod(&e);
    ep.tpeChaseMethod(&c);
    ep.tpeEncryptAllowed = 1;

    if (mode & 1) {
        ep.tpeActiveEncryptP = keyedDes(count);
        ep.tpeActiveChaseP = presetChase(count);
    }

    TPIPservice app("[zol]ps_morlant", 1, 1);
    app.tpsServiceID = 2;
    app.tpsEndpointP = &ep;
    if (mode & 8) {
        TPIPmessage m;
        while (ep.pos < ep.size && ep.tpeCoreService.tpsReceiveMessage(&m)) {
        }
    } else {
        unsigned char buf[700];
        for (int i = 0; i < 100000; ++i) {
            int n = app.tpsReadStream(buf, 1 + (i % 3) * 300);
            if (n <= 0)
                break;
        }
    }
    return 0;
}
