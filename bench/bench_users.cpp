// The user list: BM_ListUsers runs PCmdListUsers::Execute over the agent
// connection with both sides' replies (n native and n database users, as the
// fake agent encodes them) replayed by the link; BM_DecodeAndSortUsers only
// decodes the same reply bytes and sorts each side's names, the floor under
// any user list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AgentComm.h"
#include "AgentLink.h"
#include "catuser.h"
#include "fakeagent.h"

namespace {

// Names that do not arrive in order, so that both sides are sorted.
std::string UserName(int i) {
    return "u" + std::to_string((i * 7919) % 1000003) + "_" + std::to_string(i);
}

struct Replies {
    std::vector<std::string> native, database;
};

const Replies& RepliesFor(int n) {
    static std::map<int, Replies> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    FakeReply nat, db;
    for (int i = 0; i < n; ++i) {
        FakeEntry e{"USER", true, UserName(i), {}};
        e.props.push_back(FakeProp::Scalar("id", 2, 4, {1000 + i}));
        e.props.push_back(FakeProp::Str("home", {"/home/" + e.name}));
        e.props.push_back(FakeProp::Str("shell", {"/bin/sh"}));
        e.props.push_back(FakeProp::Str("gecos", {"User " + std::to_string(i)}));
        e.props.push_back(FakeProp::Str("pgrp", {"users"}));
        nat.entries.push_back(e);
        // Half of the database users also have an account.
        db.entries.push_back(FakeEntry{"USER", true, UserName(i % 2 ? i : n + i), {}});
    }
    Replies r{FakeAgent::EncodeReply(nat), FakeAgent::EncodeReply(db)};
    return cache.emplace(n, std::move(r)).first->second;
}

// Replays the encoded replies: the native read first, then the database find.
class ReplayLink : public AgentLink {
public:
    explicit ReplayLink(const Replies& r) : r_(r) {}
    int Open(const char*, LC_TARGET*, LC_CLIENT_ID*) override { return 0; }
    void Close(LC_TARGET*) override {}
    int Send(LC_TARGET*, const char*, int) override {
        current_ = (sent_++ % 2 == 0) ? &r_.native : &r_.database;
        next_ = 0;
        return 0;
    }
    int Receive(LC_TARGET*, char** chunk, int* len) override {
        if (!current_ || next_ >= current_->size())
            return COMM_E_RECV;
        const std::string& c = (*current_)[next_++];
        *chunk = static_cast<char*>(std::malloc(c.size()));
        std::memcpy(*chunk, c.data(), c.size());
        *len = static_cast<int>(c.size());
        return 0;
    }

private:
    const Replies& r_;
    const std::vector<std::string>* current_ = nullptr;
    size_t next_ = 0;
    unsigned sent_ = 0;
};

void BM_ListUsers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ReplayLink link(RepliesFor(n));
    AgentLink* old = AgentLinkInstall(&link);
    TheAgentComm.m_connected = 0;
    if (PAnswer* a = TheAgentComm.Connect("admin", "")) {
        delete a;
        state.SkipWithError("no connection");
    }
    for (auto _ : state) {
        PCmdListUsers cmd;
        PAnswer* a = cmd.Execute();
        if (!a->m_ok || static_cast<PAnswerUserList*>(a)->m_users.GetCount() != n + n / 2)
            state.SkipWithError("wrong list");
        delete a;
    }
    AgentLinkInstall(old);
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

// Decodes one side's chunks as the connection does and sorts its names.
size_t DecodeAndSort(const std::vector<std::string>& chunks) {
    CMD_STAT st{};
    Q_INFO qi{};
    int status = 0, pos = 0;
    for (const std::string& c : chunks) {
        char* buf = static_cast<char*>(std::malloc(c.size()));
        std::memcpy(buf, c.data(), c.size());
        int len = static_cast<int>(c.size());
        int rc = lng_StatUnpack(&pos, &buf, &len, &st, &status, &qi);
        std::free(buf);
        if (rc != 0 && rc != LNG_MORE)
            return 0;
    }
    std::vector<const char*> names;
    names.reserve(qi.nelem);
    for (uint32_t i = 0; i < qi.nelem; ++i)
        names.push_back(qi.pEnt[i].pOName);
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    size_t n = names.size();
    int p = 0;
    lng_StatFree(&p, nullptr, nullptr, &st, nullptr, &qi);
    return n;
}

void BM_DecodeAndSortUsers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Replies& r = RepliesFor(n);
    for (auto _ : state) {
        size_t got = DecodeAndSort(r.native) + DecodeAndSort(r.database);
        if (got != static_cast<size_t>(2 * n))
            state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

} // namespace

BENCHMARK(BM_ListUsers)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndSortUsers)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
