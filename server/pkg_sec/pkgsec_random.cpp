// Random bytes: one process-wide 20-byte pool, seeded once and replaced by
// its own SHA-1 digest after every byte taken.
//
// The seed is one SHA-1 digest over 80 bytes: 32 bytes of per-process
// unpredictability, the time, 20 bytes from the kernel's random source, the
// same read buffer again (where a second device would have refilled it; there
// is none here), and the time again. The unpredictable bytes come from the
// kernel too, never from uninitialised memory. If the kernel cannot supply
// random bytes the process stops: running on with a guessable pool would
// make every session key guessable.
#include "pkgsec_random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string.h>

#include "pkgsec_digest.h"
#include "vclock.h"
#include "vrandom.h"

namespace {

unsigned char randSeed[20];
int randSeeded = 0;

// Fills buf with n bytes from the kernel, or stops the process.
void kernelRandom(unsigned char* buf, size_t n) {
    if (vrandom_Bytes(buf, n) != 0) {
        std::fprintf(stderr, "random pool: kernel random source failed: %s\n", std::strerror(errno));
        std::abort();
    }
}

void generateSeed() {
    unsigned char spare[32]; // stands for the four work variables' first contents
    unsigned char readBuf[20];
    kernelRandom(spare, sizeof spare);

    PKGSECdigestSHS sha(1);
    sha.psdUpdate(spare, sizeof spare);

    const uint32_t t1 = uint32_t(vclock_Seconds());
    unsigned char tb[4];
    std::memcpy(tb, &t1, 4); // the time word in host byte order
    sha.psdUpdate(tb, 4);

    kernelRandom(readBuf, sizeof readBuf);
    sha.psdUpdate(readBuf, sizeof readBuf);
    sha.psdUpdate(readBuf, sizeof readBuf);

    const uint32_t t2 = uint32_t(vclock_Seconds());
    std::memcpy(tb, &t2, 4);
    sha.psdUpdate(tb, 4);

    std::memcpy(randSeed, sha.psdFinish(), sizeof randSeed);
    explicit_bzero(spare, sizeof spare);
    explicit_bzero(readBuf, sizeof readBuf);
}

} // namespace

PKGSECrandom::~PKGSECrandom() {}

uint8_t PKGSECrandom::psrGet() {
    if (!randSeeded) {
        generateSeed();
        randSeeded = 1;
    }
    const uint8_t b = randSeed[0];
    PKGSECdigestSHS sha(1);
    sha.psdUpdate(randSeed, sizeof randSeed);
    std::memcpy(randSeed, sha.psdFinish(), sizeof randSeed);
    return b;
}

void PKGSECrandom::psrFill(unsigned char* buf, uint32_t n) {
    if (buf == nullptr)
        return;
    for (uint32_t i = 0; i < n; ++i)
        buf[i] = psrGet();
}

void PKGSECrandom::psrTestSetPool(const unsigned char* pool) {
    std::memcpy(randSeed, pool, sizeof randSeed);
    randSeeded = 1;
}

void PKGSECrandom::psrTestGetPool(unsigned char* pool) {
    std::memcpy(pool, randSeed, sizeof randSeed);
}

void PKGSECrandom::psrTestUnseed() {
    explicit_bzero(randSeed, sizeof randSeed);
    randSeeded = 0;
}
