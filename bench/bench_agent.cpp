// Decoding a large agent reply against libtirpc decoding as many 4-byte
// items from the same buffer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lngxdr.h"

namespace {

struct Buffer {
  std::vector<char> bytes;
  u_int items = 0;
};

// One chunk: 10,000 entries of 20 properties, each with one 32-bit value.
const Buffer &reply() {
  static Buffer b = [] {
    Buffer r;
    std::vector<Q_ENT> ents(10000);
    std::vector<std::vector<tagENTDAT>> props(ents.size(), std::vector<tagENTDAT>(20));
    std::vector<uint32_t> values(ents.size() * 20);
    std::vector<void *> slots(values.size());
    std::vector<std::string> names(ents.size()), pnames(20);
    for (int k = 0; k < 20; ++k) pnames[static_cast<size_t>(k)] = "PROP" + std::to_string(k);
    for (size_t i = 0; i < ents.size(); ++i) {
      names[i] = "object" + std::to_string(i);
      Q_ENT &e = ents[i];
      e = Q_ENT{};
      std::snprintf(e.szClass, sizeof e.szClass, "USER");
      e.pOName = &names[i][0];
      for (size_t k = 0; k < 20; ++k) {
        size_t v = i * 20 + k;
        values[v] = static_cast<uint32_t>(v);
        slots[v] = &values[v];
        tagENTDAT &d = props[i][k];
        d = tagENTDAT{};
        d.pName = &pnames[k][0];
        d.cPType = 9;
        d.usElemSize = 4;
        d.nPVQty = 1;
        d.pPVList = &slots[v];
      }
      e.nProps = 20;
      e.pProps = props[i].data();
    }
    Q_INFO qi{};
    qi.size = static_cast<uint32_t>(ents.size());
    qi.pEnt = ents.data();
    r.bytes.resize(64u << 20);
    XDR x;
    int marker;
    lng_xdrmem_create(&x, r.bytes.data(), static_cast<u_int>(r.bytes.size()), XDR_ENCODE, &marker);
    int status = 0;
    CMD_STAT st{};
    u_int n = qi.size;
    xdr_status(&x, &status);
    xdr_CMD_STAT(&x, &st);
    xdr_u_int(&x, &n);
    for (Q_ENT &e : ents) xdr_Q_ENT(&x, &e);
    r.bytes.resize(xdr_getpos(&x));
    r.items = static_cast<u_int>(r.bytes.size() / 4);
    return r;
  }();
  return b;
}

void BM_DecodeQueryReply(benchmark::State &state) {
  const Buffer &b = reply();
  std::vector<char> buf = b.bytes;
  for (auto _ : state) {
    CMD_STAT st{};
    Q_INFO qi{};
    int status = 0, pos = 0;
    char *p = buf.data();
    int len = static_cast<int>(buf.size());
    int rc = lng_StatUnpack(&pos, &p, &len, &st, &status, &qi);
    benchmark::DoNotOptimize(rc);
    if (rc != 0 || qi.size != 10000) state.SkipWithError("decode failed");
    lng_StatFree(&pos, nullptr, nullptr, &st, nullptr, &qi);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_DecodeQueryReply)->Unit(benchmark::kMillisecond);

void BM_XdrRawU32(benchmark::State &state) {
  const Buffer &b = reply();
  std::vector<char> buf = b.bytes;
  for (auto _ : state) {
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    u_int v = 0, sum = 0;
    for (u_int i = 0; i < b.items; ++i) {
      xdr_u_int(&x, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_XdrRawU32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
