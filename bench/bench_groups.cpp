// The group list over n groups on each side (every group in both, parents
// ten to a node), through the in-process fake agent with the replies encoded
// once, against decoding the same replies and sorting the names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "catgroup.h"
#include "fakeagentlink.h"

namespace {

// The replies are encoded once for each size and cached, so neither benchmark times the encoding.
// BM_ListGroups hands them to the fake agent as ready payloads and runs the whole command, while
// BM_DecodeAndSortGroups passes the same chunks straight to the decoder. Both count n groups as
// items, although each group arrives twice, once from each side.
struct Replies {
    std::vector<std::string> db, native;
};

const Replies& replies(int n) {
    static std::map<int, Replies> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    FakeReply db, nat;
    for (int i = 0; i < n; ++i) {
        std::string name = "group" + std::to_string(i);
        FakeEntry d{"GROUP", true, name, {FakeProp::Str("COMMENT", {"c"})}};
        // Group 0 is the root and has no parent. Groups 1 to 10 get group0, 11 to 20 get group1,
        // and so on: for 25, (25 - 1) / 10 = 2.
        if (i)
            d.props.push_back(FakeProp::Oid("SUPGROUP", {{"GROUP", "group" + std::to_string((i - 1) / 10)}}));
        db.entries.push_back(d);
        nat.entries.push_back(FakeEntry{"GROUP", true, name, {FakeProp::Scalar("id", 9, 4, {1000 + i})}});
    }
    // The reference stays valid as further sizes are cached, because map elements do not move.
    Replies& r = cache[n];
    r.db = FakeAgent::EncodeReply(db);
    r.native = FakeAgent::EncodeReply(nat);
    return r;
}

void BM_ListGroups(benchmark::State& state) {
    const Replies& r = replies(static_cast<int>(state.range(0)));
    FakeAgent agent;
    ScopedFakeAgentLink link(&agent);
    TheAgentComm.m_connected = 0;
    // The answer to the login is not needed, and deleting it is harmless even if it is null.
    delete TheAgentComm.Connect("admin", "");
    FakeReply db, nat;
    db.rawPayloads = r.db;
    nat.rawPayloads = r.native;
    for (auto _ : state) {
        // Setting the rules is kept out of the measured time. They are replaced in each iteration,
        // the database reply before the native one.
        state.PauseTiming();
        agent.ClearRules();
        agent.AddRule("sg *", db, 1);
        agent.AddRule("sg *", nat, 1);
        state.ResumeTiming();
        PCmdListGroups cmd;
        PAnswer* a = cmd.Execute();
        benchmark::DoNotOptimize(a);
        delete a;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Decodes one reply as the agent connection does, chunk by chunk.
void Decode(const std::vector<std::string>& chunks, std::vector<std::string>* names) {
    CMD_STAT st{};
    Q_INFO qi{};
    // The position, status and records live across the whole loop, because one reply is spread
    // over several chunks and each call continues the last.
    int position = 0, status = 0;
    for (const std::string& c : chunks) {
        char* buf = static_cast<char*>(std::malloc(c.size()));
        std::memcpy(buf, c.data(), c.size());
        int len = static_cast<int>(c.size());
        int rc = lng_StatUnpack(&position, &buf, &len, &st, &status, &qi);
        std::free(buf);
        // Only LNG_MORE asks for another chunk; completion and errors both end the loop.
        if (rc != LNG_MORE)
            break;
    }
    for (uint32_t i = 0; i < qi.size; ++i)
        if (qi.pEnt[i].pOName)
            names->emplace_back(qi.pEnt[i].pOName);
    // Decoding has moved the position, so it goes back to zero before the records are freed.
    position = 0;
    lng_StatFree(&position, nullptr, nullptr, &st, nullptr, &qi);
}

void BM_DecodeAndSortGroups(benchmark::State& state) {
    const Replies& r = replies(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> names;
        // Both calls append to the same vector, so the sort covers 2 * n names.
        Decode(r.db, &names);
        Decode(r.native, &names);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ListGroups)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndSortGroups)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
