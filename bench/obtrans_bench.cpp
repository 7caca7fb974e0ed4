// Object stream throughput: a list of 65,535 strings of 32 bytes encoded and
// decoded through memory streams, memcpy of the same bytes as the anchor, and
// a 1 MiB string read in 1-byte chunks against one chunk.
#include "PCollect.h"
#include "obstream.h"
#include "support/MemStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kStrings = 65535;

PStringList& Strings() {
    static PStringList l;
    if (l.GetCount() == 0) {
        for (int i = 0; i < kStrings; ++i) {
            char s[33];
            std::snprintf(s, sizeof(s), "%032d", i);
            l.AddTail(s);
        }
    }
    return l;
}

// A writer into a vector that keeps its capacity between runs.
class VecOut : public PTransportStream {
public:
    VecOut() : PTransportStream(0) { bytes.reserve(3 << 20); }
    int Read(unsigned char*, int) override { return 0; }
    int Write(unsigned char* b, int n) override {
        bytes.insert(bytes.end(), b, b + n);
        return n;
    }
    std::vector<uint8_t> bytes;
};

// A reader over bytes that stay where they are (the stream copies them into
// its own buffer in Read, as it would from a socket).
class SpanIn : public PTransportStream {
public:
    SpanIn(const uint8_t* data, size_t size) : PTransportStream(1), p(data), end(data + size) {}
    int Read(unsigned char* b, int n) override {
        size_t k = std::min(static_cast<size_t>(n), static_cast<size_t>(end - p));
        std::memcpy(b, p, k);
        p += k;
        return static_cast<int>(k);
    }
    int Write(unsigned char*, int) override { return 0; }

private:
    const uint8_t* p;
    const uint8_t* end;
};

const std::vector<uint8_t>& Encoded() {
    static std::vector<uint8_t> wire;
    if (wire.empty()) {
        VecOut out;
        out << Strings();
        out.FlushOutput();
        wire = out.bytes;
    }
    return wire;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& src = Encoded();
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Memcpy);

void BM_EncodeStringList(benchmark::State& state) {
    PStringList& l = Strings();
    size_t size = Encoded().size();
    VecOut out;
    for (auto _ : state) {
        out.bytes.clear();
        out << l;
        out.FlushOutput();
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    if (out.bytes != Encoded())
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_EncodeStringList);

void BM_DecodeStringList(benchmark::State& state) {
    const std::vector<uint8_t>& wire = Encoded();
    PStringList l;
    for (auto _ : state) {
        SpanIn in(wire.data(), wire.size());
        in >> l;
        benchmark::DoNotOptimize(l.GetCount());
        benchmark::ClobberMemory();
    }
    // The last result must be the whole list, text by text.
    bool same = l.GetCount() == kStrings;
    for (POSITION p = l.GetHeadPosition(), q = Strings().GetHeadPosition(); same && p && q;)
        same = l.GetNext(p) == Strings().GetNext(q);
    if (!same)
        state.SkipWithError("wrong list");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeStringList);

// A 1 MiB string, read in chunks of state.range(0) bytes (0 = as many as asked).
void BM_ReadBigString(benchmark::State& state) {
    std::vector<uint8_t> wire;
    wire.push_back(0x09);
    wire.insert(wire.end(), 1 << 20, 's');
    wire.push_back(0);
    size_t peak = 0;
    for (auto _ : state) {
        MemInStream in(wire, static_cast<size_t>(state.range(0)));
        PString s;
        in >> s;
        benchmark::DoNotOptimize(s.GetLength());
        peak = in.GetBufferSize();
    }
    state.counters["buffer_bytes"] = static_cast<double>(peak);
    state.counters["item_bytes"] = static_cast<double>(wire.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ReadBigString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
