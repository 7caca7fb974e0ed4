// Speed of the security package against OpenSSL's libcrypto and zlib, each
// pair on the same 8 KiB buffer in the same run.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/des.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "pkgsec.h"

namespace {

// OurCbc steps through whole 8-byte blocks without padding, so this must stay a multiple of 8
// (8192 gives 1024 blocks). With 8190, its last step would run past the end of both vectors.
constexpr size_t kLen = 8192;

// Keeps the low byte of i * 131 + 7, so the bytes start 7, 138, 13. As 131 is odd, all 256 values
// occur before the pattern repeats, and each call returns the same data.
std::vector<unsigned char> Buffer() {
    std::vector<unsigned char> b(kLen);
    for (size_t i = 0; i < kLen; ++i)
        b[i] = (unsigned char)(i * 131 + 7);
    return b;
}

// The three 8-byte parts differ, since EDE with two equal neighbouring parts collapses to single
// DES. One-part runs take just the first eight bytes.
const unsigned char kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
const unsigned char kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

// CBC encryption as the transport's DES method does it: one virtual
// psskEncrypt per block on the chaining value.
void OurCbc(benchmark::State& state, uint32_t parts) {
    std::vector<unsigned char> in = Buffer(), out(kLen);
    PKGSECskeyDES des(parts);
    des.psskSetKey(kKey, 8 * parts);
    const PKGSECbSKey& key = des;
    for (auto _ : state) {
        // Chaining restarts from kIv on each pass, so every iteration encrypts the same message.
        // After the in-place encryption v is both the ciphertext block to copy out and the value
        // XORed into the next block.
        unsigned char v[8];
        std::memcpy(v, kIv, 8);
        for (size_t i = 0; i < kLen; i += 8) {
            for (int j = 0; j < 8; ++j)
                v[j] ^= in[i + j];
            key.psskEncrypt(v, v);
            std::memcpy(&out[i], v, 8);
        }
        // The output is never read, so the pointer is made to escape and memory is marked as
        // touched; otherwise the compiler could drop the stores.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_DesCbc(benchmark::State& state) {
    OurCbc(state, 1);
}
void BM_Des3Cbc(benchmark::State& state) {
    OurCbc(state, 3);
}

// The key schedules are built before the timed loop, just as OurCbc sets its key before its own,
// so neither side's figure includes key setup.
void SslCbc(benchmark::State& state, bool three) {
    std::vector<unsigned char> in = Buffer(), out(kLen);
    DES_key_schedule s1, s2, s3;
    DES_cblock k1, k2, k3;
    std::memcpy(k1, kKey, 8);
    std::memcpy(k2, kKey + 8, 8);
    std::memcpy(k3, kKey + 16, 8);
    // The unchecked form skips the parity and weak-key tests and returns no status to handle.
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    DES_set_key_unchecked(&k3, &s3);
    for (auto _ : state) {
        // libcrypto writes the last ciphertext block back into the IV it is given, so each pass
        // needs a fresh copy of kIv.
        DES_cblock iv;
        std::memcpy(iv, kIv, 8);
        if (three)
            DES_ede3_cbc_encrypt(in.data(), out.data(), long(kLen), &s1, &s2, &s3, &iv, DES_ENCRYPT);
        else
            DES_ncbc_encrypt(in.data(), out.data(), long(kLen), &s1, &iv, DES_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_OpenSSL_DesCbc(benchmark::State& state) {
    SslCbc(state, false);
}
void BM_OpenSSL_Des3Cbc(benchmark::State& state) {
    SslCbc(state, true);
}

// The portable switch is static, not part of the digest object: it is set before the object is
// constructed and put back to 0 after the loop, so the choice doesn't carry over into later
// benchmarks.
void Sha1(benchmark::State& state, int portable) {
    std::vector<unsigned char> in = Buffer();
    PKGSECdigestSHS::psdForcePortable(portable);
    PKGSECdigestSHS sha(1);
    for (auto _ : state) {
        // Reset, update and finish are all timed, which makes one iteration a complete digest like
        // the one-shot SHA1() call.
        sha.psdReset();
        sha.psdUpdate(in.data(), uint32_t(kLen));
        benchmark::DoNotOptimize(sha.psdFinish());
    }
    PKGSECdigestSHS::psdForcePortable(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_Sha1(benchmark::State& state) {
    Sha1(state, 0);
}
void BM_Sha1_Portable(benchmark::State& state) {
    Sha1(state, 1);
}

void BM_OpenSSL_Sha1(benchmark::State& state) {
    std::vector<unsigned char> in = Buffer();
    unsigned char md[20];
    for (auto _ : state) {
        SHA1(in.data(), kLen, md);
        benchmark::DoNotOptimize(md);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

// Follows the same order as Sha1: static switch, object, timed loop, switch back to 0.
void Crc32(benchmark::State& state, int portable) {
    std::vector<unsigned char> in = Buffer();
    PKGSECcrcCRC32::pscForcePortable(portable);
    PKGSECcrcCRC32 crc;
    for (auto _ : state) {
        crc.pscReset();
        crc.pscSumBuffer(in.data(), uint32_t(kLen));
        benchmark::DoNotOptimize(crc.pscGetCRC());
    }
    PKGSECcrcCRC32::pscForcePortable(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_Crc32(benchmark::State& state) {
    Crc32(state, 0);
}
void BM_Crc32_Portable(benchmark::State& state) {
    Crc32(state, 1);
}

void BM_Zlib_Crc32(benchmark::State& state) {
    std::vector<unsigned char> in = Buffer();
    // Zero is zlib's starting value for a new checksum, so no pass continues from the previous
    // one.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, in.data(), uInt(kLen)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_Random(benchmark::State& state) {
    std::vector<unsigned char> out(kLen);
    // Constructed once outside the loop, so only the filling is measured.
    PKGSECrandom rnd;
    for (auto _ : state) {
        rnd.psrFill(out.data(), uint32_t(kLen));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

} // namespace

// Benchmarks run in the order of registration, which puts each implementation's result next to its
// library counterpart.
BENCHMARK(BM_DesCbc);
BENCHMARK(BM_OpenSSL_DesCbc);
BENCHMARK(BM_Des3Cbc);
BENCHMARK(BM_OpenSSL_Des3Cbc);
BENCHMARK(BM_Sha1);
BENCHMARK(BM_Sha1_Portable);
BENCHMARK(BM_OpenSSL_Sha1);
BENCHMARK(BM_Crc32);
BENCHMARK(BM_Crc32_Portable);
BENCHMARK(BM_Zlib_Crc32);
BENCHMARK(BM_Random);

BENCHMARK_MAIN();
