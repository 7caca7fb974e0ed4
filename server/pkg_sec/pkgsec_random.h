// Random bytes of the security package. One process-wide 20-byte pool,
// seeded once from the kernel on the first draw and replaced by its own SHA-1
// digest after every byte taken. Instances hold no state of their own; make
// one on the stack wherever random bytes are needed.
#ifndef PKGSEC_RANDOM_H
#define PKGSEC_RANDOM_H

#include <cstdint>

#include "pkgsec_root.h"

class PKGSECrandom : public PKGSEC {
public:
    PKGSECrandom() {}
    virtual ~PKGSECrandom();

    // The next random byte of the process's stream.
    uint8_t psrGet();
    // n random bytes into buf, byte 0 first, each taken by psrGet.
    void psrFill(unsigned char* buf, uint32_t n);

    // Test seam: make the pool hold exactly these 20 bytes and count it as
    // seeded, so the stream that follows is reproducible.
    static void psrTestSetPool(const unsigned char* pool);
    // Test seam: copy the current pool out (20 bytes).
    static void psrTestGetPool(unsigned char* pool);
    // Test seam: forget the pool, so that the next draw seeds it afresh.
    static void psrTestUnseed();
};

#endif
