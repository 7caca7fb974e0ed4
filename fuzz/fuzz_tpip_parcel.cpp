// Fuzzes the parcel reader and everything a read can reach: clear and
// encrypted parcels, the application stream with its read-ahead, and core
// messages met on the way (session request, key exchange).
//
// Input: byte 0 chooses the set-up (bit 0: a DES key is already in force,
// bits 1-2: its part count, bit 3: read core messages instead of the
// stream); the rest is the wire.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    if (n > 0) std::memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  int tpeRawWrite(const void*, const int length) override {
    written += static_cast<size_t>(length);
    return length;
  }
  int tpeReplaceEndpoint(const unsigned char*, unsigned int) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const unsigned char pool[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  PKGSECrandom::psrTestSetPool(pool);
  const uint8_t mode = data[0];
  WireEndpoint ep;
  ep.data = data + 1;
  ep.size = size - 1;

  TPIPexchangeTAMB x;
  TPIPencryptDES e(1, 3);
  TPIPchaseSHS c;
  ep.tpeExchangeMethod(&x);
  ep.tpeEncryptMethod(&e);
  ep.tpeChaseMethod(&c);
  ep.tpeEncryptAllowed = 1;

  if (mode & 1) {
    unsigned count = ((mode >> 1) & 3) % 3 + 1;
    auto* des = new TPIPencryptDES(count, count);
    unsigned char init[4] = {0, 1, static_cast<unsigned char>(count),
                             static_cast<unsigned char>(count)};
    unsigned char* d;
    unsigned short l;
    des->tpemFromInitReq(init, 4);
    des->tpemForInitResp(&d, &l);
    unsigned char key[24];
    for (int i = 0; i < 24; ++i) key[i] = static_cast<unsigned char>(0x40 + i);
    des->tpemSetKey(key, 8 * count);
    auto* chase = new TPIPchaseSHS();
    chase->tpcmPreset(key, 8 * count);
    ep.tpeActiveEncryptP = des;
    ep.tpeActiveChaseP = chase;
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
      if (n <= 0) break;
    }
  }
  return 0;
}
