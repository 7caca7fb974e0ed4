// Symmetric block ciphers of the security package: the abstract key
// PKGSECbSKey and DES with one, two or three key parts (single DES,
// two-key EDE, three-key EDE).
#ifndef PKGSEC_SKEY_H
#define PKGSEC_SKEY_H

#include <cstdint>

#include "pkgsec_root.h"

class PKGSECbSKey : public PKGSEC {
public:
    // Returns a new key object for "des", "des2" or "des3" (exact, case
    // sensitive), or null for any other name. The caller owns the object.
    static PKGSECbSKey* psskNew(const char* name);

    PKGSECbSKey(uint32_t keyLen, uint32_t maxKeyLen, uint32_t blockLen);
    PKGSECbSKey(const PKGSECbSKey&) = default;
    PKGSECbSKey& operator=(const PKGSECbSKey&) = default;
    virtual ~PKGSECbSKey();

    // A fresh random key of psskGetKeyLen() bytes, allocated with new[] and
    // owned by the caller (wipe it, then delete[]). The object's own key is
    // not touched.
    virtual unsigned char* psskNewKey() = 0;
    // Installs a key of exactly psskGetKeyLen() bytes (1), or refuses it (0)
    // leaving the previous key in force. A null key or length 0 clears the key
    // and returns 1.
    virtual int psskSetKey(const unsigned char* key, uint32_t len) = 0;
    // Copies the installed key into buf (room len) and returns its length, or
    // 0 when no key is installed, buf is null or len is too small.
    virtual uint32_t psskGetKey(unsigned char* buf, uint32_t len) const = 0;
    // One block; in and out may be the same block. 1, or 0 without a key.
    virtual int psskEncrypt(const unsigned char* in, unsigned char* out) const = 0;
    virtual int psskDecrypt(const unsigned char* in, unsigned char* out) const = 0;

    uint32_t psskGetKeyLen() const { return psskKeyLen; }
    uint32_t psskGetMaxKeyLen() const { return psskMaxKeyLen; }
    uint32_t psskGetBlockLen() const { return psskBlockLen; }
    uint32_t psskGetCurKeyLen() const { return psskCurKeyLen; }

protected:
    uint32_t psskKeyLen;    // exact key length of the key operations
    uint32_t psskMaxKeyLen; // second constructor argument
    uint32_t psskBlockLen;  // cipher block length
    uint32_t psskCurKeyLen; // starts equal to the maximum key length
};

class PKGSECskeyDES : public PKGSECbSKey {
public:
    // nParts 1, 2 or 3: key of 8, 16 or 24 bytes. Any other count gives an
    // object that never accepts a key.
    explicit PKGSECskeyDES(uint32_t nParts);
    PKGSECskeyDES(const PKGSECskeyDES& other);
    PKGSECskeyDES& operator=(const PKGSECskeyDES& other);
    ~PKGSECskeyDES() override; // wipes the key and all schedules

    unsigned char* psskNewKey() override;
    int psskSetKey(const unsigned char* key, uint32_t len) override;
    uint32_t psskGetKey(unsigned char* buf, uint32_t len) const override;
    int psskEncrypt(const unsigned char* in, unsigned char* out) const override;
    int psskDecrypt(const unsigned char* in, unsigned char* out) const override;

    // Sets odd parity on every byte in place; len must be 8, 16 or 24.
    // 1, or 0 without change. Independent of the part count.
    static int psskFixKey(unsigned char* key, uint32_t len);
    // 1 when the 8 bytes are one of the weak or semi-weak DES keys (in their
    // odd-parity form), else 0.
    static int psskIsWeak(const unsigned char* key);

    enum { PSSK_ENCRYPT = 0, PSSK_DECRYPT = 1 };
    // Builds the schedule of one key part (8 bytes) for one direction.
    static void psskSetKeySchedule(const unsigned char* keyPart, int direction, uint32_t* schedule);
    // 8 bytes to two big-endian words and back.
    static void psskToInternal(const unsigned char* block, uint32_t* words);
    static void psskToExternal(const uint32_t* words, unsigned char* block);
    // One full DES operation (initial permutation, 16 rounds, final
    // permutation) of two words through one schedule.
    static void psskTransform(uint32_t* words, const uint32_t* schedule);

private:
    void psskWipe();

    int psskKeySet;            // 1 while a key is installed
    unsigned char psskKey[24]; // installed key, first psskKeyLen bytes used
    // Encryption stages 1..3 and decryption stages 1..3, each 16 rounds x 2 words.
    uint32_t psskEnc1[32];
    uint32_t psskDec1[32];
    uint32_t psskEnc2[32];
    uint32_t psskDec2[32];
    uint32_t psskEnc3[32];
    uint32_t psskDec3[32];
};

#endif
