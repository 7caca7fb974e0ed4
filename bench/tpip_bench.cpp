// Throughput of an encrypted secure-transport session (three-key EDE, key
// chased after every parcel) against the DES primitive alone on the same
// bytes, in the same run.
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

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPendpPKGNET.h"
#include "pkgnetsock.h"
#include "pkgsec_skey.h"
#include "support/LoopbackPair.h"

namespace {

constexpr size_t kBytes = 1 << 20;  // each way
const unsigned char kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                                0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

std::vector<unsigned char> Payload() {
  std::vector<unsigned char> b(kBytes);
  for (size_t i = 0; i < kBytes; ++i) b[i] = static_cast<unsigned char>(i * 131 + 7);
  return b;
}

// A loopback TCP connection with no options of its own: each end gets what
// the code that adopts it sets (the server's stream endpoint), or nothing
// (a plain client).
bool TcpPair(int& a, int& b) { return LoopbackTcpPair(a, b); }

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
      if (k <= 0) return false;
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
      if (server.svc->tpsWriteStream(buf.data(), static_cast<int>(kBytes)) < 0) break;
    }
  });
  for (auto _ : state) {
    if (client.svc->tpsWriteStream(out.data(), static_cast<int>(kBytes)) < 0 ||
        !client.ReadAll(back.data(), kBytes)) {
      state.SkipWithError("session failed");
      break;
    }
  }
  if (back != out) state.SkipWithError("echo differs");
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
      for (int j = 0; j < 8; ++j) v[j] ^= in[i + j];
      des.psskEncrypt(v, &mid[i]);
      std::memcpy(v, &mid[i], 8);
    }
    unsigned char prev[8] = {};
    for (size_t i = 0; i < kBytes; i += 8) {
      des.psskDecrypt(&mid[i], &back[i]);
      for (int j = 0; j < 8; ++j) back[i + j] ^= prev[j];
      std::memcpy(prev, &mid[i], 8);
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_Des3CbcRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
