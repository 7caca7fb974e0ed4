// Throughput of an encrypted secure-transport session (three-key EDE, key
// chased after every parcel) against the DES primitive alone on the same
// bytes, in the same run; and the latency of one request and its answer
// (connection start) through the server's request loop over a keyed session
// against a ping-pong of the same byte counts over raw loopback TCP.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PCommand.h"
#include "TAMBloop.h"
#include "TAMBnetHandler.h"
#include "TAMBserverControl.h"
#include "TPIPStream.h"
#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPendpPKGNET.h"
#include "catsession.h"
#include "pkgnetsock.h"
#include "pkgsec_skey.h"
#include "support/LoopbackPair.h"
#include "support/MemStream.h"

namespace {

constexpr size_t kBytes = 1 << 20; // each way
const unsigned char kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

std::vector<unsigned char> Payload() {
    std::vector<unsigned char> b(kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        b[i] = static_cast<unsigned char>(i * 131 + 7);
    return b;
}

// A loopback TCP connection with no options of its own: each end gets what
// the code that adopts it sets (the server's stream endpoint), or nothing
// (a plain client).
bool TcpPair(int& a, int& b) {
    return LoopbackTcpPair(a, b);
}

// One side of the session: a transport endpoint over a TCP socket with the
// DES method (three parts) and the SHA-1 chase in force, as a completed key
// exchange leaves them, and the application service on ID 2.
struct Side {
    std::unique_ptr<TPIPendpPKGNET> ep;
    std::unique_ptr<TPIPservice> svc;
    // The server's side adopts the descriptor as the server adopts its
    // client's connection, with the options the server sets. The client's
    // side runs the same transport code but keeps a plain client's socket.
    Side(int fd, bool server) {
        PKGNETrawSOCK raw;
        ep.reset(new TPIPendpPKGNET(raw.pnrsNewEndpoint(fd)));
        if (!server) {
            int zero = 0;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero);
        }
        auto* des = new TPIPencryptDES(3, 3);
        unsigned char init[4] = {0, 1, 3, 3};
        unsigned char* d;
        unsigned short l;
        des->tpemFromInitReq(init, 4);
        des->tpemForInitResp(&d, &l);
        unsigned char key[24];
        std::memcpy(key, kKey, 24);
        des->tpemSetKey(key, 24);
        auto* chase = new TPIPchaseSHS();
        chase->tpcmPreset(key, 24);
        ep->tpeActiveEncryptP = des;
        ep->tpeActiveChaseP = chase;
        ep->tpeEncryptAllowed = 1;
        svc.reset(new TPIPservice("[zol]ps_morlant", 1, 1));
        svc->tpsServiceID = 2;
        svc->tpsEndpointP = ep.get();
    }
    bool ReadAll(unsigned char* p, size_t n) {
        while (n > 0) {
            int k = svc->tpsReadStream(p, static_cast<int>(n));
            if (k <= 0)
                return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
};

void BM_SecureSessionThroughput(benchmark::State& state) {
    int a = -1, b = -1;
    if (!TcpPair(a, b)) {
        state.SkipWithError("no loopback TCP");
        return;
    }
    Side server(a, true), client(b, false);
    std::vector<unsigned char> out = Payload(), back(kBytes);
    // The server reads each whole request and then answers it, as the
    // request loop does, so both sides chase the key in the same order.
    std::thread srv([&server] {
        std::vector<unsigned char> buf(kBytes);
        while (server.ReadAll(buf.data(), kBytes)) {
            if (server.svc->tpsWriteStream(buf.data(), static_cast<int>(kBytes)) < 0)
                break;
        }
    });
    for (auto _ : state) {
        if (client.svc->tpsWriteStream(out.data(), static_cast<int>(kBytes)) < 0 ||
            !client.ReadAll(back.data(), kBytes)) {
            state.SkipWithError("session failed");
            break;
        }
    }
    if (back != out)
        state.SkipWithError("echo differs");
    client.ep->tpeNetEndpointP->pnepClose();
    srv.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_SecureSessionThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 1 MiB each way through three-key EDE in CBC mode with the
// primitive alone: encrypted on the way out, decrypted on the way back.
void BM_Des3CbcRaw(benchmark::State& state) {
    std::vector<unsigned char> in = Payload(), mid(kBytes), back(kBytes);
    PKGSECskeyDES des(3);
    des.psskSetKey(kKey, 24);
    for (auto _ : state) {
        unsigned char v[8] = {};
        for (size_t i = 0; i < kBytes; i += 8) {
            for (int j = 0; j < 8; ++j)
                v[j] ^= in[i + j];
            des.psskEncrypt(v, &mid[i]);
            std::memcpy(v, &mid[i], 8);
        }
        unsigned char prev[8] = {};
        for (size_t i = 0; i < kBytes; i += 8) {
            des.psskDecrypt(&mid[i], &back[i]);
            for (int j = 0; j < 8; ++j)
                back[i + j] ^= prev[j];
            std::memcpy(prev, &mid[i], 8);
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_Des3CbcRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// One connection start as the client sends it, for each of the 256 object
// ids a stream goes through, and the size of its answer.
struct InitExchange {
    std::vector<std::vector<unsigned char>> requests;
    size_t answerBytes = 0;
};

const InitExchange& Exchange() {
    static InitExchange x = [] {
        InitExchange r;
        MemOutStream out;
        for (int i = 0; i < 256; ++i) {
            PCmdInitConnection cmd;
            out.Clear();
            out << static_cast<PIdentifiedObject*>(&cmd);
            r.requests.emplace_back(out.bytes.begin(), out.bytes.end());
        }
        PAnswerInitConnection answer;
        MemOutStream a;
        a << static_cast<PIdentifiedObject*>(&answer);
        r.answerBytes = a.bytes.size();
        return r;
    }();
    return x;
}

// The server's side: the request loop over the keyed session's application
// service, as the network handler leaves it after the key exchange, until
// the client goes.
void ServeLoop(Side* server) {
    TAMBnetHandler handler;
    handler.pnhInStreamP = new TPIPStream(server->svc.get(), 1);
    handler.pnhOutStreamP = new TPIPStream(server->svc.get(), 0);
    TAMBserverControl::pscVTermType = TAMBserverControl::PSC_RUN;
    processLoop(&handler);
}

void BM_SecureRoundTrip(benchmark::State& state) {
    int a = -1, b = -1;
    if (!TcpPair(a, b)) {
        state.SkipWithError("no loopback TCP");
        return;
    }
    const InitExchange& x = Exchange();
    Side server(a, true), client(b, false);
    std::thread srv(ServeLoop, &server);
    std::vector<unsigned char> answer(x.answerBytes);
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<unsigned char>& req = x.requests[i++ % x.requests.size()];
        if (client.svc->tpsWriteStream(req.data(), static_cast<int>(req.size())) < 0 ||
            !client.ReadAll(answer.data(), answer.size())) {
            state.SkipWithError("session failed");
            break;
        }
    }
    // An answer that is not the connection start's would mean the loop
    // refused the request.
    static const char kName[] = "PAnswerInitConnection";
    if (answer.size() < 2 + sizeof kName || std::memcmp(&answer[2], kName, sizeof kName) != 0)
        state.SkipWithError("not the connection start's answer");
    client.ep->tpeNetEndpointP->pnepClose();
    srv.join();
    state.counters["request_bytes"] = static_cast<double>(x.requests[0].size());
    state.counters["answer_bytes"] = static_cast<double>(x.answerBytes);
}
BENCHMARK(BM_SecureRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool RecvAll(int fd, unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The same byte counts each way over plain loopback TCP: the client's
// request, the server's answer, nothing in between.
void BM_TcpPingPong(benchmark::State& state) {
    int a = -1, b = -1;
    if (!TcpPair(a, b)) {
        state.SkipWithError("no loopback TCP");
        return;
    }
    const InitExchange& x = Exchange();
    const size_t in = x.requests[0].size(), out = x.answerBytes;
    std::thread srv([a, in, out] {
        std::vector<unsigned char> req(in), ans(out, 0x5A);
        while (RecvAll(a, req.data(), in)) {
            if (::send(a, ans.data(), out, MSG_NOSIGNAL) != static_cast<ssize_t>(out))
                break;
        }
        ::close(a);
    });
    std::vector<unsigned char> req(in, 0xA5), ans(out);
    for (auto _ : state) {
        if (::send(b, req.data(), in, MSG_NOSIGNAL) != static_cast<ssize_t>(in) ||
            !RecvAll(b, ans.data(), out)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    ::shutdown(b, SHUT_RDWR);
    srv.join();
    ::close(b);
}
BENCHMARK(BM_TcpPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
