// Checksums of the security package: CRC-32 (reflected polynomial
// 0xEDB88320, register preset to all ones, result complemented).
#ifndef PKGSEC_CRC_H
#define PKGSEC_CRC_H

#include <cstdint>

#include "pkgsec_root.h"

// Entry i: the register after shifting byte value i through eight rounds of
// the reflected polynomial.
extern const uint32_t CRC32_TABLE[256];

class PKGSECbCRC : public PKGSEC {
public:
    // "crc32" (exact, case sensitive) gives a PKGSECcrcCRC32, else null. The
    // caller owns the object.
    static PKGSECbCRC* pscNew(const char* name);

    virtual ~PKGSECbCRC();
    virtual void pscReset() = 0;
    virtual void pscSumBuffer(const unsigned char* data, uint32_t len) = 0;
    // Checksum of everything summed since the last reset; does not change
    // the register, so summing may go on.
    virtual uint32_t pscGetCRC() const = 0;
};

class PKGSECcrcCRC32 : public PKGSECbCRC {
public:
    PKGSECcrcCRC32() : pscRegister(0xFFFFFFFFu) {}

    void pscReset() override { pscRegister = 0xFFFFFFFFu; }
    void pscSumBuffer(const unsigned char* data, uint32_t len) override;
    uint32_t pscGetCRC() const override { return ~pscRegister; }

    // Dispatch between carry-less multiplication and the table code.
    // pscHardwareAvailable: 1 when this CPU has it. pscForcePortable(1) makes
    // every object use the table code (test and benchmark seam).
    static int pscHardwareAvailable();
    static void pscForcePortable(int on);

private:
    uint32_t pscRegister;
};

#endif
