// Fuzzes the decoders of core messages and method data: the session
// request, the key-exchange messages through the core dispatcher, the DES
// method's init data and cipher texts, the exchange method's data and the
// transport address bytes.
//
// Input: byte 0 chooses the decoder; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPendpPKGNET.h"
#include "TPIPendpoint.h"
#include "TPIPexchangeTAMB.h"
#include "TPIPparcel.h"
#include "pkgnet.h"
#include "pkgsec_random.h"

namespace {
class MsgEndpoint : public TPIPbEndpoint {
public:
    std::vector<uint8_t> in;
    size_t pos = 0;
    int tpeRawRead(void* buffer, const int length) override {
        size_t n =
            in.size() - pos < static_cast<size_t>(length) ? in.size() - pos : static_cast<size_t>(length);
        if (n > 0)
            std::memcpy(buffer, in.data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    int tpeRawWrite(const void*, const int length) override { return length; }
    int tpeReplaceEndpoint(const unsigned char*, unsigned int) override { return 0; }

    // Queues the bytes as one core message in clear parcels.
    void queueMessage(const uint8_t* d, size_t n) {
        size_t off = 0;
        do {
            size_t k = n - off < 1006 ? n - off : 1006;
            uint32_t flags = (off == 0 ? TPI_F_START : 0) | (off + k == n ? TPI_F_END : 0);
            const uint8_t hdr[12] = {
                'T', 'P', 'P', 'a', static_cast<uint8_t>((k + 6) >> 8), static_cast<uint8_t>(k + 6), 1,
                0,   0,   0,   0,   static_cast<uint8_t>(flags)};
            in.insert(in.end(), hdr, hdr + 12);
            in.insert(in.end(), d + off, d + off + k);
            off += k;
        } while (off < n);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const unsigned char pool[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PKGSECrandom::psrTestSetPool(pool);
    const uint8_t which = data[0] % 6;
    const uint8_t* d = data + 1;
    const size_t n = size - 1;
    std::vector<uint8_t> copy(d, d + n);
    copy.push_back(0);
    unsigned short len16 = static_cast<unsigned short>(n > 0xFFFF ? 0xFFFF : n);

    switch (which) {
    case 0: { // session request
        MsgEndpoint ep;
        ep.queueMessage(d, n);
        TPIPservice app("[zol]ps_morlant", 1, 1);
        ep.tpeCoreWaitForSession(&app);
        break;
    }
    case 1: { // key-exchange messages, possibly several in a row (0xFF splits)
        MsgEndpoint ep;
        TPIPexchangeTAMB x;
        TPIPencryptDES e(1, 3);
        TPIPchaseSHS c;
        ep.tpeExchangeMethod(&x);
        ep.tpeEncryptMethod(&e);
        ep.tpeChaseMethod(&c);
        size_t start = 0;
        for (size_t i = 0; i <= n; ++i) {
            if (i == n || d[i] == 0xFF) {
                TPIPmessage m;
                m.tpmPutByte(d + start, static_cast<uint32_t>(i - start));
                ep.tpeCoreSwitch(&ep.tpeCoreService, &m);
                start = i + 1;
            }
        }
        break;
    }
    case 2: { // DES init data, then the rest as a cipher text
        TPIPencryptDES e(1, 3);
        if (n >= 4) {
            e.tpemFromInitReq(copy.data(), 4);
            unsigned char* o;
            unsigned short l;
            if (e.tpemKeyCount != 0 && e.tpemForInitResp(&o, &l)) {
                unsigned char key[24];
                for (int i = 0; i < 24; ++i)
                    key[i] = static_cast<unsigned char>(i * 5);
                e.tpemSetKey(key, e.tpemKeySize());
                std::vector<uint8_t> out(n + 16);
                e.tpemDecrypt(copy.data() + 4, n - 4, out.data(), out.size());
            }
        }
        TPIPencryptDES r(1, 3);
        r.tpemFromInitResp(copy.data(), len16);
        break;
    }
    case 3: { // exchange method data, both halves
        TPIPexchangeTAMB x;
        x.tpxmFromInitReq(copy.data(), len16);
        x.tpxmFromInitResp(copy.data(), len16);
        if (x.tpxmFromExchangeReq(copy.data(), len16)) {
            unsigned char* o;
            unsigned short l;
            x.tpxmForExchangeResp(&o, &l);
        }
        TPIPexchangeTAMB client;
        client.tpxmKeyLength = n > 0 ? d[0] % 32 : 8;
        client.tpxmFromExchangeResp(copy.data(), len16);
        break;
    }
    case 4: { // transport address bytes
        TPIPpkgnetTools t;
        PKGNETbAddress* a = t.tptNewAddrToPKGNET(d, static_cast<unsigned>(n));
        delete a;
        break;
    }
    default: { // chase init data and chase of arbitrary keys
        TPIPchaseSHS c;
        c.tpcmFromInitReq(copy.data(), len16);
        if (n > 0 && c.tpcmPreset(copy.data(), static_cast<unsigned>(n))) {
            int changed;
            c.tpcmChase(copy.data(), static_cast<unsigned>(n), &changed);
        }
        break;
    }
    }
    return 0;
}
