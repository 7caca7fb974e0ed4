// A list request over many objects of one class against decoding the same
// agent reply alone. The reply is what the fake agent sends for a find of
// 50,000 objects; a replay link hands its chunks to the agent connection for
// every command, so BM_ListResources runs the whole request (command
// building, the transaction, the decode, the name list) and writes the
// answer into an object stream in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "AgentLink.h"
#include "MemStream.h"
#include "catlists.h"
#include "catresourcerequests.h"
#include "fakeagentlink.h"
#include "lngxdr.h"

namespace {

// The fake agent's reply to a find of n objects of class PROBE, in chunks.
std::vector<std::string> ReplyChunks(int n) {
    FakeReply r;
    r.entries.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        r.entries[static_cast<size_t>(i)].cls = "PROBE";
        r.entries[static_cast<size_t>(i)].name = "object" + std::to_string(i);
    }
    return FakeAgent::EncodeReply(r);
}

// Answers every command with the same chunks.
class ReplayLink : public AgentLink {
public:
    explicit ReplayLink(const std::vector<std::string>* chunks) : chunks_(chunks) {}
    int Open(const char*, LC_TARGET*, LC_CLIENT_ID*) override { return 0; }
    void Close(LC_TARGET*) override {}
    int Send(LC_TARGET*, const char*, int) override {
        next_ = 0;
        return 0;
    }
    int Receive(LC_TARGET*, char** chunk, int* len) override {
        if (next_ >= chunks_->size())
            return COMM_E_RECV;
        const std::string& c = (*chunks_)[next_++];
        *chunk = static_cast<char*>(std::malloc(c.size()));
        std::memcpy(*chunk, c.data(), c.size());
        *len = static_cast<int>(c.size());
        return 0;
    }

private:
    const std::vector<std::string>* chunks_;
    size_t next_ = 0;
};

void BM_ListResources(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> chunks = ReplyChunks(n);
    FakeAgent fake;
    {
        ScopedFakeAgentLink login(&fake);
        TheAgentComm.m_connected = 0;
        delete TheAgentComm.Connect("admin", "");
    }
    ReplayLink replay(&chunks);
    AgentLink* old = AgentLinkInstall(&replay);
    MemOutStream out;
    for (auto _ : state) {
        PCmdListResources cmd;
        cmd.m_className = "PROBE";
        PAnswer* a = cmd.Execute();
        if (!a->m_ok || static_cast<PAnswerStringList*>(a)->m_strings.GetCount() != n)
            state.SkipWithError("list failed");
        out.Clear();
        out << static_cast<PIdentifiedObject*>(a);
        benchmark::DoNotOptimize(out.bytes.data());
        delete a;
    }
    AgentLinkInstall(old);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ListResources)->Arg(5000)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same chunks through the decoder alone, as the agent connection feeds
// them to it (each chunk in a buffer of its own), and the records freed.
void BM_DecodeReply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> chunks = ReplyChunks(n);
    for (auto _ : state) {
        CMD_STAT st{};
        Q_INFO qi{};
        int status = 0, pos = 0, rc = 0;
        for (const std::string& c : chunks) {
            char* buf = static_cast<char*>(std::malloc(c.size()));
            std::memcpy(buf, c.data(), c.size());
            int len = static_cast<int>(c.size());
            rc = lng_StatUnpack(&pos, &buf, &len, &st, &status, &qi);
            std::free(buf);
            if (rc != 0 && rc != LNG_MORE)
                break;
        }
        if (rc != 0 || qi.size != static_cast<uint32_t>(n))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(qi.pEnt);
        int fpos = 0;
        lng_StatFree(&fpos, nullptr, nullptr, &st, nullptr, &qi);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_DecodeReply)->Arg(5000)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
