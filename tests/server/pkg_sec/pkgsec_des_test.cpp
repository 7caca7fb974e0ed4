// DES and two-/three-key EDE: published vectors, the key rules (length,
// parity, weak keys), clearing and copying a key object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pkgsec_random.h"
#include "pkgsec_skey.h"
#include "pkgsec_test_util.h"

namespace {

// Runs the cipher on each 8-byte block by itself, with no chaining, and returns the joined result
// as lower-case hex. Expected values are therefore written in lower case. The input may be in
// either case and may hold spaces: 24 bytes give i = 0, 8 and 16 and 48 digits out.
std::string Enc(const PKGSECbSKey& k, const std::string& plainHex) {
    const std::vector<unsigned char> p = Hex(plainHex);
    std::string out;
    // The test i + 8 <= size keeps every read inside the vector: an empty input runs no round and
    // a tail shorter than 8 bytes is left out.
    for (size_t i = 0; i + 8 <= p.size(); i += 8) {
        unsigned char c[8];
        EXPECT_EQ(k.psskEncrypt(p.data() + i, c), 1);
        out += ToHex(c, 8);
    }
    return out;
}

// Mirror of Enc, with the same block loop and the same lower-case output, so Dec(k, Enc(k, x)) can
// be compared with x directly.
std::string Dec(const PKGSECbSKey& k, const std::string& cipherHex) {
    const std::vector<unsigned char> c = Hex(cipherHex);
    std::string out;
    for (size_t i = 0; i + 8 <= c.size(); i += 8) {
        unsigned char p[8];
        EXPECT_EQ(k.psskDecrypt(c.data() + i, p), 1);
        out += ToHex(p, 8);
    }
    return out;
}

// The part count comes from the key's length, 16 bytes giving a two-part object, because
// psskSetKey takes only a key of exactly 8 bytes per part. The bytes must already have odd parity
// or the key is refused. The check is an EXPECT since gtest's ASSERT macros cannot be used in a
// function that returns a value.
PKGSECskeyDES Keyed(const std::string& keyHex) {
    std::vector<unsigned char> k = Hex(keyHex);
    PKGSECskeyDES des(uint32_t(k.size() / 8));
    EXPECT_EQ(des.psskSetKey(k.data(), uint32_t(k.size())), 1) << keyHex;
    return des;
}

// FIPS 46 worked example and FIPS 81 ECB and CBC examples.
TEST(PkgsecDes, StandardExamples) {
    PKGSECskeyDES fips46 = Keyed("133457799BBCDFF1");
    EXPECT_EQ(Enc(fips46, "0123456789ABCDEF"), "85e813540f0ab405");
    EXPECT_EQ(Dec(fips46, "85E813540F0AB405"), "0123456789abcdef");

    // "Now is the time for all "
    PKGSECskeyDES k = Keyed("0123456789abcdef");
    const std::string plain = "4e6f772069732074 68652074696d6520 666f7220616c6c20";
    EXPECT_EQ(Enc(k, plain), "3fa40e8a984d4815"
                             "6a271787ab8883f9"
                             "893d51ec4b563b53");

    // CBC with IV 1234567890abcdef, chained by hand through single blocks.
    const std::vector<unsigned char> p = Hex(plain);
    // v starts as the IV and from then on holds the previous cipher block, which is what the next
    // plain block is XORed with.
    std::vector<unsigned char> v = Hex("1234567890abcdef");
    std::string cbc;
    for (size_t i = 0; i < p.size(); i += 8) {
        for (int j = 0; j < 8; ++j)
            v[j] ^= p[i + j];
        // Input and output are the same buffer, so this also requires psskEncrypt to take in the
        // whole block before it writes. The result stays in v as the next chaining value.
        ASSERT_EQ(k.psskEncrypt(v.data(), v.data()), 1); // in place
        cbc += ToHex(v.data(), 8);
    }
    EXPECT_EQ(cbc, "e5c7cdde872bf27c"
                   "43e934008c389c0f"
                   "683788499a7c05f6");
}

// NIST SP 800-17 variable-plaintext known-answer test: key 01..01, plaintext
// with bit i set.
const char* const kVarText[64] = {
    "95F8A5E5DD31D900", "DD7F121CA5015619", "2E8653104F3834EA", "4BD388FF6CD81D4F", "20B9E767B2FB1456",
    "55579380D77138EF", "6CC5DEFAAF04512F", "0D9F279BA5D87260", "D9031B0271BD5A0A", "424250B37C3DD951",
    "B8061B7ECD9A21E5", "F15D0F286B65BD28", "ADD0CC8D6E5DEBA1", "E6D5F82752AD63D1", "ECBFE3BD3F591A5E",
    "F356834379D165CD", "2B9F982F20037FA9", "889DE068A16F0BE6", "E19E275D846A1298", "329A8ED523D71AEC",
    "E7FCE22557D23C97", "12A9F5817FF2D65D", "A484C3AD38DC9C19", "FBE00A8A1EF8AD72", "750D079407521363",
    "64FEED9C724C2FAF", "F02B263B328E2B60", "9D64555A9A10B852", "D106FF0BED5255D7", "E1652C6B138C64A5",
    "E428581186EC8F46", "AEB5F5EDE22D1A36", "E943D7568AEC0C5C", "DF98C8276F54B04B", "B160E4680F6C696F",
    "FA0752B07D9C4AB8", "CA3A2B036DBC8502", "5E0905517BB59BCF", "814EEB3B91D90726", "4D49DB1532919C9F",
    "25EB5FC3F8CF0621", "AB6A20C0620D1C6F", "79E90DBC98F92CCA", "866ECEDD8072BB0E", "8B54536F2F3E64A8",
    "EA51D3975595B86B", "CAFFC6AC4542DE31", "8DD45A2DDF90796C", "1029D55E880EC2D0", "5D86CB23639DBEA9",
    "1D1CA853AE7C0C5F", "CE332329248F3228", "8405D1ABE24FB942", "E643D78090CA4207", "48221B9937748A23",
    "DD7C0BBD61FAFD54", "2FBC291A570DB5C4", "E07C30D7E4E26E12", "0953E2258E8E90A1", "5B711BC4CEEBF2EE",
    "CC083F1E6D9E85F6", "D2FD8867D50D2DFE", "06E7EA22CE92708F", "166B40B44ABA4BD6"};

// NIST SP 800-17 variable-key known-answer test: plaintext 0, key with one
// non-parity bit set (bits 1..7 of each byte in turn).
const char* const kVarKey[56] = {
    "95A8D72813DAA94D", "0EEC1487DD8C26D5", "7AD16FFB79C45926", "D3746294CA6A6CF3", "809F5F873C1FD761",
    "C02FAFFEC989D1FC", "4615AA1D33E72F10", "2055123350C00858", "DF3B99D6577397C8", "31FE17369B5288C9",
    "DFDD3CC64DAE1642", "178C83CE2B399D94", "50F636324A9B7F80", "A8468EE3BC18F06D", "A2DC9E92FD3CDE92",
    "CAC09F797D031287", "90BA680B22AEB525", "CE7A24F350E280B6", "882BFF0AA01A0B87", "25610288924511C2",
    "C71516C29C75D170", "5199C29A52C9F059", "C22F0A294A71F29F", "EE371483714C02EA", "A81FBD448F9E522F",
    "4F644C92E192DFED", "1AFA9A66A6DF92AE", "B3C1CC715CB879D8", "19D032E64AB0BD8B", "3CFAA7A7DC8720DC",
    "B7265F7F447AC6F3", "9DB73B3C0D163F54", "8181B65BABF4A975", "93C9B64042EAA240", "5570530829705592",
    "8638809E878787A0", "41B9A79AF79AC208", "7A9BE42F2009A892", "29038D56BA6D2745", "5495C6ABF1E5DF51",
    "AE13DBD561488933", "024D1FFA8904E389", "D1399712F99BF02E", "14C1D7C1CFFEC79E", "1DE5279DAE3BED6F",
    "E941A33F85501303", "DA99DBBC9A03F379", "B7FC92F91D8E92E9", "AE8E5CAA3CA04E85", "9CC62DF43B6EED74",
    "D863DBB5C59A91A0", "A1AB2190545B91D7", "0875041E64C570F7", "5A594528BEBEF1CC", "FCDB3291DE21F0C0",
    "869EFD7F9F265A09"};

// Works on its own copy of the string. The cast matters because std::tolower is undefined for
// negative values other than EOF, and plain char may be signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower((unsigned char)c));
    return s;
}

// Bits are numbered from the most significant bit of byte 0. The key is a weak one, for which
// encryption and decryption are the same operation, so the way back here cannot tell a reversed
// key schedule from a right one; StandardExamples does that.
TEST(PkgsecDes, VariablePlaintextTable) {
    PKGSECskeyDES k = Keyed("0101010101010101");
    for (int i = 0; i < 64; ++i) {
        unsigned char p[8] = {0};
        // For i = 10 this sets byte 1 to 0x80 >> 2 = 0x20, which is bit 11 in the message.
        p[i / 8] = (unsigned char)(0x80 >> (i % 8));
        unsigned char c[8];
        ASSERT_EQ(k.psskEncrypt(p, c), 1);
        EXPECT_EQ(ToHex(c, 8), Lower(kVarText[i])) << "bit " << i + 1;
        unsigned char back[8];
        k.psskDecrypt(c, back);
        EXPECT_EQ(std::memcmp(back, p, 8), 0) << "bit " << i + 1;
    }
}

// n runs on across both loops and indexes the table: byte 2, bit 3 is entry 2 * 7 + 3 = 17. Only
// seven bits per byte are tried, because the lowest one is parity and does not affect the cipher.
TEST(PkgsecDes, VariableKeyTable) {
    int n = 0;
    for (int byte = 0; byte < 8; ++byte) {
        for (int bit = 0; bit < 7; ++bit, ++n) {
            unsigned char key[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            // The single bit replaces the 0x01 of this byte. One set bit is already odd parity, so
            // 0x80 stays 0x80 and does not become 0x81.
            key[byte] = (unsigned char)((0x80 >> bit) | 0x00);
            PKGSECskeyDES::psskFixKey(key, 8); // the table's keys have odd parity
            PKGSECskeyDES k(1);
            ASSERT_EQ(k.psskSetKey(key, 8), 1);
            const unsigned char zero[8] = {0};
            unsigned char c[8];
            k.psskEncrypt(zero, c);
            EXPECT_EQ(ToHex(c, 8), Lower(kVarKey[n])) << "key " << ToHex(key, 8);
        }
    }
}

// NIST SP 800-67 three-key example ("The qufck brown fox jump").
TEST(PkgsecDes, ThreeKeyExample) {
    PKGSECskeyDES k = Keyed("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const std::string plain = "5468652071756663 6B2062726F776E20 666F78206A756D70";
    const std::string cipher = "a826fd8ce53b855f"
                               "cce21c8112256fe6"
                               "68d5c05dd9b6b900";
    EXPECT_EQ(Enc(k, plain), cipher);
    // Passing the plain text through Hex and ToHex removes the spaces and the upper case. The
    // temporary vector lives until the end of the full expression, so its data pointer is still
    // valid inside ToHex.
    EXPECT_EQ(Dec(k, cipher), ToHex(Hex(plain).data(), 24));
}

// EDE encrypts with the first part, decrypts with the second and encrypts with the third. With
// equal parts the first two steps cancel out and one single-DES encryption is left.
TEST(PkgsecDes, EdeReducesToSingleDes) {
    const std::string p = "0123456789abcdef 4e6f772069732074";
    const std::string single = Enc(Keyed("133457799BBCDFF1"), p);
    EXPECT_EQ(Enc(Keyed("133457799BBCDFF1 133457799BBCDFF1"), p), single);
    EXPECT_EQ(Enc(Keyed("133457799BBCDFF1 133457799BBCDFF1 133457799BBCDFF1"), p), single);
    // A third part equal to the first is two-key EDE.
    EXPECT_EQ(Enc(Keyed("0123456789ABCDEF 23456789ABCDEF01 0123456789ABCDEF"), p),
              Enc(Keyed("0123456789ABCDEF 23456789ABCDEF01"), p));
    // Two different parts must not collapse into single DES; this would fail if the second part
    // were ignored.
    EXPECT_NE(Enc(Keyed("0123456789ABCDEF 23456789ABCDEF01"), p), Enc(Keyed("0123456789ABCDEF"), p));
}

TEST(PkgsecDes, DecryptionInvertsEncryption) {
    // A constant seed makes each run use the same keys and blocks, so a failure can be repeated.
    std::mt19937 rng(7);
    for (uint32_t parts = 1; parts <= 3; ++parts) {
        for (int round = 0; round < 50; ++round) {
            unsigned char key[24];
            for (auto& b : key)
                b = (unsigned char)rng();
            // About half of all random bytes have even parity and psskSetKey would refuse them.
            // Only the first 8 * parts bytes are fixed and used; with one part the other 16 are
            // ignored.
            PKGSECskeyDES::psskFixKey(key, 8 * parts);
            PKGSECskeyDES k(parts);
            ASSERT_EQ(k.psskSetKey(key, 8 * parts), 1);
            unsigned char p[8], c[8], back[8];
            for (auto& b : p)
                b = (unsigned char)rng();
            k.psskEncrypt(p, c);
            k.psskDecrypt(c, back);
            EXPECT_EQ(std::memcmp(p, back, 8), 0) << parts << " parts";
        }
    }
}

// The weak keys are their own inverse; each semi-weak key undoes its partner.
TEST(PkgsecDes, WeakKeyListMatchesTheCipher) {
    // The first four rows are the weak keys, each paired with itself. The other six hold the
    // semi-weak pairs, which makes 4 + 12 = 16 different keys.
    const char* pairs[][2] = {
        {"0101010101010101", "0101010101010101"}, {"FEFEFEFEFEFEFEFE", "FEFEFEFEFEFEFEFE"},
        {"E0E0E0E0F1F1F1F1", "E0E0E0E0F1F1F1F1"}, {"1F1F1F1F0E0E0E0E", "1F1F1F1F0E0E0E0E"},
        {"011F011F010E010E", "1F011F010E010E01"}, {"01E001E001F101F1", "E001E001F101F101"},
        {"01FE01FE01FE01FE", "FE01FE01FE01FE01"}, {"1FE01FE00EF10EF1", "E01FE01FF10EF10E"},
        {"1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E"}, {"E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1"}};
    const std::string p = "0123456789abcdef";
    for (auto& pr : pairs) {
        // The second pass swaps the roles, so each semi-weak key is used both as the first key and
        // as the one that undoes it.
        for (int side = 0; side < 2; ++side) {
            const std::vector<unsigned char> a = Hex(pr[side]);
            EXPECT_EQ(PKGSECskeyDES::psskIsWeak(a.data()), 1) << pr[side];
            const std::string once = Enc(Keyed(pr[side]), p);
            // Both steps are encryptions. Getting p back shows that the partner's encryption acts
            // as this key's decryption.
            EXPECT_EQ(Enc(Keyed(pr[1 - side]), once), p) << pr[side];
        }
    }
    std::vector<unsigned char> k = Hex("0101010101010101");
    // 0x01 and 0x00 differ only in the parity bit, which the cipher ignores. The list is compared
    // with the parity bits included, so callers must fix parity before they ask.
    k[0] = 0x00;
    EXPECT_EQ(PKGSECskeyDES::psskIsWeak(k.data()), 0);
    EXPECT_EQ(PKGSECskeyDES::psskIsWeak(Hex("0000000000000000").data()), 0); // wrong parity
    EXPECT_EQ(PKGSECskeyDES::psskIsWeak(Hex("133457799BBCDFF1").data()), 0);
}

TEST(PkgsecDes, FixKey) {
    // The lowest bit is the one adjusted, and only when the number of set bits is even: 0xFF has
    // eight and becomes 0xFE, 0x12 has two and becomes 0x13, while 0x13 has three and stays.
    struct {
        unsigned char in, out;
    } cases[] = {{0x00, 0x01}, {0xFF, 0xFE}, {0x01, 0x01}, {0xFE, 0xFE}, {0x13, 0x13}, {0x12, 0x13}};
    for (auto& c : cases) {
        unsigned char k[8];
        std::memset(k, c.in, 8);
        ASSERT_EQ(PKGSECskeyDES::psskFixKey(k, 8), 1);
        EXPECT_EQ(k[0], c.out) << int(c.in);
        EXPECT_EQ(k[7], c.out) << int(c.in);
    }
    unsigned char big[32];
    // Only 8, 16 and 24 are accepted. 20 is between two valid lengths, and 32 is a multiple of 8
    // but more than three parts.
    for (uint32_t len : {0u, 4u, 7u, 9u, 20u, 32u}) {
        std::memset(big, 0, sizeof big);
        EXPECT_EQ(PKGSECskeyDES::psskFixKey(big, len), 0) << len;
        // A zero byte has even parity and would turn into 1 if it were touched, so a zero-filled
        // buffer shows any write.
        EXPECT_EQ(big[0], 0) << "refused length " << len << " must not change the key";
    }
    for (uint32_t len : {8u, 16u, 24u}) {
        std::memset(big, 0, sizeof big);
        EXPECT_EQ(PKGSECskeyDES::psskFixKey(big, len), 1) << len;
        // The last byte inside the length is fixed and the first one behind it is not. The 32-byte
        // buffer keeps big[24] valid for the longest key.
        EXPECT_EQ(big[len - 1], 1);
        EXPECT_EQ(big[len], 0);
    }
    EXPECT_EQ(PKGSECskeyDES::psskFixKey(nullptr, 8), 0);
}

// One object goes through all the steps, and each step relies on the state the one before it left,
// so their order matters.
TEST(PkgsecDes, SetKeyRules) {
    PKGSECskeyDES k(1);
    unsigned char blk[8] = {0}, out[8], buf[24];
    EXPECT_EQ(k.psskEncrypt(blk, out), 0) << "no key yet";
    EXPECT_EQ(k.psskDecrypt(blk, out), 0);
    // psskGetKey returns the number of bytes delivered; 0 means that no key was given out.
    EXPECT_EQ(k.psskGetKey(buf, 24), 0u);

    std::vector<unsigned char> good = Hex("133457799BBCDFF1");
    ASSERT_EQ(k.psskSetKey(good.data(), 8), 1);
    const std::string before = Enc(k, "0123456789abcdef");
    EXPECT_EQ(before, "85e813540f0ab405");

    // One byte of even parity: refused, the old key stays.
    std::vector<unsigned char> bad = Hex("0123456789ABCDEF");
    // 0x67 has five set bits and becomes 0x66 with four, so a single byte breaks the rule.
    bad[3] ^= 1;
    EXPECT_EQ(k.psskSetKey(bad.data(), 8), 0);
    // The same cipher text as before shows that the refused key did not replace even a part of the
    // old one.
    EXPECT_EQ(Enc(k, "0123456789abcdef"), before);
    // Fixing turns 0x66 back into 0x67, which is why psskGetKey later returns 0123456789abcdef.
    PKGSECskeyDES::psskFixKey(bad.data(), 8);
    EXPECT_EQ(k.psskSetKey(bad.data(), 8), 1);

    // Wrong lengths for a one-part object.
    std::vector<unsigned char> two = Hex("0123456789ABCDEF 23456789ABCDEF01");
    // The first 8 bytes alone would be a valid key, so only the length can be the reason for the
    // refusal.
    EXPECT_EQ(k.psskSetKey(two.data(), 16), 0);
    EXPECT_EQ(k.psskSetKey(two.data(), 7), 0);
    EXPECT_EQ(k.psskGetKey(buf, 7), 0u);
    EXPECT_EQ(k.psskGetKey(nullptr, 24), 0u);
    EXPECT_EQ(k.psskGetKey(buf, 8), 8u);
    EXPECT_EQ(ToHex(buf, 8), "0123456789abcdef");

    // Clearing.
    EXPECT_EQ(k.psskSetKey(nullptr, 8), 1);
    EXPECT_EQ(k.psskEncrypt(blk, out), 0);
    EXPECT_EQ(k.psskGetKey(buf, 24), 0u);
    ASSERT_EQ(k.psskSetKey(good.data(), 8), 1);
    EXPECT_EQ(k.psskSetKey(good.data(), 0), 1);
    EXPECT_EQ(k.psskEncrypt(blk, out), 0);
}

TEST(PkgsecDes, LengthsAndPartCounts) {
    struct {
        uint32_t parts, keyLen;
    } cases[] = {{1, 8}, {2, 16}, {3, 24}};
    for (auto& c : cases) {
        PKGSECskeyDES k(c.parts);
        EXPECT_EQ(k.psskGetKeyLen(), c.keyLen);
        EXPECT_EQ(k.psskGetMaxKeyLen(), c.keyLen);
        EXPECT_EQ(k.psskGetCurKeyLen(), c.keyLen);
        EXPECT_EQ(k.psskGetBlockLen(), 8u);
        unsigned char key[24];
        // 0x01 has odd parity, and so has 0x23 with its three set bits. The 0x23 makes the first
        // part a non-weak key; the second and third stay weak, and psskSetKey still takes them.
        std::memset(key, 0x01, sizeof key);
        key[1] = 0x23;
        // Exactly one of the three lengths succeeds. Refused lengths leave a key already set in
        // place, so psskGetKey has one to return afterwards, also when 8 was the right length and
        // 16 and 24 followed.
        for (uint32_t len : {8u, 16u, 24u})
            EXPECT_EQ(k.psskSetKey(key, len), len == c.keyLen ? 1 : 0) << c.parts << " parts, " << len;
        unsigned char buf[24];
        // A buffer one byte short gets nothing, while a larger one gets the key's real length and
        // not the buffer's.
        EXPECT_EQ(k.psskGetKey(buf, c.keyLen - 1), 0u);
        EXPECT_EQ(k.psskGetKey(buf, 24), c.keyLen);
    }
    // Counts outside 1..3 never take a key.
    for (uint32_t parts : {0u, 4u, 1000u}) {
        PKGSECskeyDES k(parts);
        unsigned char key[32];
        std::memset(key, 0x01, sizeof key);
        // Even 32 bytes, which would match four parts at 8 bytes each, are refused.
        for (uint32_t len : {8u, 16u, 24u, 32u})
            EXPECT_EQ(k.psskSetKey(key, len), 0) << parts << " parts, " << len;
        unsigned char blk[8] = {0};
        EXPECT_EQ(k.psskEncrypt(blk, blk), 0);
        EXPECT_EQ(k.psskNewKey(), nullptr) << parts;
    }
}

TEST(PkgsecDes, Factory) {
    struct {
        const char* name;
        uint32_t len;
    } ok[] = {{"des", 8}, {"des2", 16}, {"des3", 24}};
    for (auto& c : ok) {
        // The caller owns the object. It is deleted through the base class pointer, which needs a
        // virtual destructor in PKGSECbSKey.
        std::unique_ptr<PKGSECbSKey> k(PKGSECbSKey::psskNew(c.name));
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->psskGetKeyLen(), c.len);
    }
    for (const char* bad : {"DES", "des1", "des4", "3des", ""})
        EXPECT_EQ(PKGSECbSKey::psskNew(bad), nullptr) << bad;
    EXPECT_EQ(PKGSECbSKey::psskNew(nullptr), nullptr);
}

TEST(PkgsecDes, CopyCarriesTheWholeState) {
    // The original is on the heap so that it can be destroyed while the copy is still in use. A
    // copy that only pointed into the original would fail after the delete.
    auto* orig = new PKGSECskeyDES(Keyed("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"));
    PKGSECskeyDES copy(*orig);
    const std::string p = "5468652071756663";
    EXPECT_EQ(Enc(copy, p), Enc(*orig, p));
    delete orig;
    EXPECT_EQ(Enc(copy, p), "a826fd8ce53b855f");
    // The target has no key before the assignment, so a right result must come from the copied
    // state. Enc above tests the encrypting side of a copy, Dec here the decrypting side.
    PKGSECskeyDES assigned(3);
    assigned = copy;
    EXPECT_EQ(Dec(assigned, "a826fd8ce53b855f"), "5468652071756663");
}

TEST(PkgsecDes, NewKeyIsRandomParityFixedAndNotWeak) {
    const unsigned char pool[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // The pool is shared by all PKGSECrandom objects, so setting it here also decides what
    // psskNewKey draws and makes the test repeatable.
    PKGSECrandom::psrTestSetPool(pool);
    for (uint32_t parts = 1; parts <= 3; ++parts) {
        PKGSECskeyDES k(parts);
        // The key comes back as an array owned by the caller, hence the unique_ptr for arrays,
        // which releases it with delete[].
        std::unique_ptr<unsigned char[]> key(k.psskNewKey());
        ASSERT_NE(key, nullptr);
        for (uint32_t i = 0; i < 8 * parts; ++i)
            EXPECT_EQ(__builtin_popcount(key[i]) & 1, 1);
        // Each 8-byte part is tested alone, because one weak part is enough to weaken a longer
        // key.
        for (uint32_t i = 0; i < parts; ++i)
            EXPECT_EQ(PKGSECskeyDES::psskIsWeak(key.get() + 8 * i), 0);
        unsigned char buf[24];
        // psskNewKey only returns the bytes. The object stays without a key until the caller
        // passes them to psskSetKey.
        EXPECT_EQ(k.psskGetKey(buf, 24), 0u) << "the object's own key is not touched";
        EXPECT_EQ(k.psskSetKey(key.get(), 8 * parts), 1);
    }
}

// The new key's bytes are the random stream's bytes with parity fixed.
TEST(PkgsecDes, NewKeyDrawsFromThePool) {
    const unsigned char pool[20] = {0x40, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    PKGSECrandom::psrTestSetPool(pool);
    unsigned char expect[8];
    PKGSECrandom().psrFill(expect, 8);
    PKGSECskeyDES::psskFixKey(expect, 8);
    // A new key must not be weak, so the comparison below makes sense only if this first draw is
    // not weak either.
    ASSERT_EQ(PKGSECskeyDES::psskIsWeak(expect), 0);
    // psrFill has moved the shared pool on, so it must be set back for psskNewKey to draw the same
    // 8 bytes.
    PKGSECrandom::psrTestSetPool(pool);
    PKGSECskeyDES k(1);
    std::unique_ptr<unsigned char[]> key(k.psskNewKey());
    EXPECT_EQ(ToHex(key.get(), 8), ToHex(expect, 8));
}

// Goes by hand through the steps of one block: bytes to two words, key to schedule, transform in
// place, words back to bytes. The words are big-endian, so the first byte ends up in the top bits
// of w[0].
TEST(PkgsecDes, TransformHelpers) {
    uint32_t w[2];
    PKGSECskeyDES::psskToInternal(Hex("0123456789ABCDEF").data(), w);
    EXPECT_EQ(w[0], 0x01234567u);
    EXPECT_EQ(w[1], 0x89ABCDEFu);
    // DES has 16 rounds and the schedule holds two words for each, so 32 words are needed.
    uint32_t sched[32];
    PKGSECskeyDES::psskSetKeySchedule(Hex("133457799BBCDFF1").data(), PKGSECskeyDES::PSSK_ENCRYPT, sched);
    PKGSECskeyDES::psskTransform(w, sched);
    unsigned char out[8];
    PKGSECskeyDES::psskToExternal(w, out);
    EXPECT_EQ(ToHex(out, 8), "85e813540f0ab405");
    // The same array is filled again, now for decryption. w still holds the cipher block, so the
    // next transform must bring back the first plain text.
    PKGSECskeyDES::psskSetKeySchedule(Hex("133457799BBCDFF1").data(), PKGSECskeyDES::PSSK_DECRYPT, sched);
    PKGSECskeyDES::psskTransform(w, sched);
    PKGSECskeyDES::psskToExternal(w, out);
    EXPECT_EQ(ToHex(out, 8), "0123456789abcdef");
}

} // namespace
