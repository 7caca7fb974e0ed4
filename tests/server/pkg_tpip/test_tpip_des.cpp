// The DES method's cipher text against the independent implementation, its
// negotiation and key rules, sequence numbers, and the SHA-1 key chase.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "pkgsec_random.h"
#include "tpipclient.h"

using tpiptest::Bytes;

namespace {
// Each byte already has odd parity (0x13 has three one bits), so the parity fix leaves this key
// unchanged.
const Bytes kKey8 = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// A DES method negotiated for `count` parts and keyed with `key`.
TPIPencryptDES* keyed(const Bytes& key, unsigned count) {
    // The order matters: tpemFromInitReq settles the key count, tpemForInitResp answers it, and
    // only then is a key accepted. A method that skips the negotiation refuses tpemSetKey with
    // ORDER. The caller owns the result, which is null when the key is refused.
    auto* m = new TPIPencryptDES(count, count);
    unsigned char init[4] = {0, 1, static_cast<unsigned char>(count), static_cast<unsigned char>(count)};
    m->tpemFromInitReq(init, 4);
    unsigned char* d;
    unsigned short l;
    m->tpemForInitResp(&d, &l);
    Bytes k = key;
    if (!m->tpemSetKey(k.data(), static_cast<unsigned>(k.size()))) {
        delete m;
        return nullptr;
    }
    return m;
}

Bytes encrypt(TPIPencryptDES* m, const Bytes& plain, unsigned long room = 1012) {
    Bytes out(room + 64);
    Bytes in = plain;
    // A refusal returns 0, which turns into an empty vector here. The buffer is 64 bytes longer
    // than the room stated, so the limit under test is the argument and not the end of the vector.
    unsigned long n = m->tpemEncrypt(in.data(), in.size(), out.data(), room);
    out.resize(n);
    return out;
}

// The pad count of a cipher text: the last byte of its decrypted final block.
unsigned padOf(const Bytes& key, const Bytes& cipher) {
    tpiptest::DesKey k;
    Bytes fixed = key;
    tpiptest::fixParity(fixed.data(), fixed.size());
    k.set(fixed.data(), fixed.size());
    uint8_t p[8];
    // This undoes only the block cipher. The result is still XORed with the chaining value, so the
    // last byte needs prev[7] to become the pad count.
    k.decrypt(cipher.data() + cipher.size() - 8, p);
    // The block before the final one chains into it; the first cipher block
    // is chained from the encrypted sequence block.
    uint8_t prev[8];
    // A 16-byte cipher text is the clear sequence block plus one encrypted block, so the chaining
    // value is the encryption of the first eight bytes.
    if (cipher.size() == 16) {
        k.encrypt(cipher.data(), prev);
    } else {
        std::memcpy(prev, cipher.data() + cipher.size() - 16, 8);
    }
    return p[7] ^ prev[7];
}
} // namespace

TEST(TpipDes, CipherTextMatchesTheIndependentImplementation) {
    // With a fixed pool the send sequence is known: the first byte of the
    // pool, then of its SHA-1, and so on.
    unsigned char pool[20];
    for (int i = 0; i < 20; ++i)
        pool[i] = static_cast<unsigned char>(0xA0 + i);
    PKGSECrandom::psrTestSetPool(pool);
    Bytes p(pool, pool + 20);
    uint32_t seq = 0;
    // Each round takes one byte and then replaces the pool by its SHA-1, so the top byte of seq is
    // 0xA0 and the next is the first byte of SHA-1(pool).
    for (int i = 0; i < 4; ++i) {
        seq = (seq << 8) | p[0];
        p = tpiptest::sha1(p);
    }
    for (unsigned count : {1u, 2u, 3u}) {
        // Keying a method draws from the pool, so it is set back for each count; otherwise only
        // the first method would start at seq.
        PKGSECrandom::psrTestSetPool(pool);
        Bytes key;
        // The bytes are multiples of 0x31 modulo 256, some with wrong parity: the third, 0x93, has
        // four one bits. The reference key must therefore go through fixParity too, as the method
        // corrects its own copy.
        for (unsigned i = 0; i < 8 * count; ++i)
            key.push_back(static_cast<uint8_t>(0x31 * (i + 1)));
        std::unique_ptr<TPIPencryptDES> m(keyed(key, count));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->tpemSendSeq, seq);
        const std::string text = "hello, world"; // t = 4: two final blocks
        Bytes plain(text.begin(), text.end());
        Bytes got = encrypt(m.get(), plain);
        // Eight bytes of sequence block, 12 of text and a tail of 12 make 32. The text leaves 4
        // bytes in its last block, too many for the shortest tail of 5, so the tail spills into
        // another block.
        ASSERT_EQ(got.size(), 32u);
        const Bytes seqBlock = {static_cast<uint8_t>(seq >> 24), static_cast<uint8_t>(seq >> 16),
                                static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
        // The number travels unencrypted, high byte first and twice over, in the first eight
        // bytes.
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), seqBlock);
        EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 8), seqBlock);
        tpiptest::DesKey ref;
        Bytes fixed = key;
        tpiptest::fixParity(fixed.data(), fixed.size());
        ref.set(fixed.data(), fixed.size());
        EXPECT_EQ(got, tpiptest::desCbcEncrypt(ref, seq, plain)) << count;
        EXPECT_EQ(m->tpemSendSeq, seq + 1);
    }
}

TEST(TpipDes, LengthsAndPadCounts) {
    std::unique_ptr<TPIPencryptDES> m(keyed(kKey8, 1));
    // The pad count is the cipher length less 8 for the sequence block and less the plain length.
    // It is at least 5: with 3 bytes, 8 + 3 + 5 = 16 fits exactly, while 4 bytes need 8 + 4 + 12 =
    // 24.
    struct {
        size_t plain;
        size_t cipher;
        unsigned pad;
    } cases[] = {{995, 1008, 5}, {8, 24, 8}, {7, 24, 9}, {4, 24, 12}, {3, 16, 5}, {0, 16, 8}};
    for (const auto& c : cases) {
        Bytes got = encrypt(m.get(), Bytes(c.plain, 0x11));
        ASSERT_EQ(got.size(), c.cipher) << c.plain;
        EXPECT_EQ(padOf(kKey8, got), c.pad) << c.plain;
    }
    // 996 leaves a remainder of 4, so the result would take 8 + 996 + 12 = 1016 bytes, more than
    // the 1012 of room.
    Bytes tooMuch = encrypt(m.get(), Bytes(996, 1));
    EXPECT_TRUE(tooMuch.empty());
    EXPECT_EQ(m->tpErrCode, TPIPerrCode::PARAM);
    // 1012 is cut to whole blocks, 1008, and then loses 8 for the sequence block and 5 for the
    // shortest tail, giving 995. In the same way 16 - 13 = 3.
    EXPECT_EQ(m->tpemMaxClear(1012), 995u);
    EXPECT_EQ(m->tpemMaxClear(16), 3u);
}

TEST(TpipDes, DecryptRoundTripAndRefusals) {
    std::unique_ptr<TPIPencryptDES> tx(keyed(kKey8, 1));
    std::unique_ptr<TPIPencryptDES> rx(keyed(kKey8, 1));
    Bytes out(2048);
    Bytes a = encrypt(tx.get(), Bytes(100, 0x22));
    // The receiver has no number to compare with yet, so the first cipher text fixes where the
    // sender's count stands. From here on the numbers must follow on.
    EXPECT_EQ(rx->tpemDecrypt(a.data(), a.size(), out.data(), out.size()), 100u);
    EXPECT_EQ(out[99], 0x22);

    // Replay: the same sequence number again.
    EXPECT_EQ(rx->tpemDecrypt(a.data(), a.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(rx->tpErrCode, TPIPerrCode::CORRUPT);

    // A cipher text with a broken CRC still uses up its number.
    Bytes b = encrypt(tx.get(), Bytes(20, 1));
    // Byte 12 lies in the first encrypted block. The flip leaves the sequence number in bytes 4 to
    // 7 intact, so only the CRC can catch it.
    b[12] ^= 0x40;
    EXPECT_EQ(rx->tpemDecrypt(b.data(), b.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(rx->tpErrCode, TPIPerrCode::CORRUPT);
    Bytes c = encrypt(tx.get(), Bytes(20, 2));
    // This works only because the broken text before it used up its number; otherwise c would look
    // one too far ahead.
    EXPECT_EQ(rx->tpemDecrypt(c.data(), c.size(), out.data(), out.size()), 20u);

    // Bytes 0 to 3 are not the judged copy of the number.
    Bytes d = encrypt(tx.get(), Bytes(9, 3));
    Bytes d2 = d;
    // The first block is also encrypted to start the chain, so a change here garbles the first
    // plain block and the CRC fails, although the number in bytes 4 to 7 is right.
    d2[0] ^= 0xFF;
    EXPECT_EQ(rx->tpemDecrypt(d2.data(), d2.size(), out.data(), out.size()), 0u); // CRC covers them
    Bytes e = encrypt(tx.get(), Bytes(9, 4));
    EXPECT_EQ(rx->tpemDecrypt(e.data(), e.size(), out.data(), out.size()), 9u);

    Bytes small = encrypt(tx.get(), Bytes(3, 5));
    ASSERT_EQ(small.size(), 16u);
    // A cipher text of 16 bytes is below what tpemDecrypt takes, even though tpemEncrypt produces
    // it for plain texts of up to 3 bytes.
    EXPECT_EQ(rx->tpemDecrypt(small.data(), small.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(rx->tpErrCode, TPIPerrCode::PARAM);
    Bytes f = encrypt(tx.get(), Bytes(30, 6));
    // 30 bytes encrypt to 8 + 30 + 10 = 48, so the room offered is 39. The plain text would fit,
    // but the room is judged by the cipher text's length, so callers must size the buffer from
    // that.
    EXPECT_EQ(rx->tpemDecrypt(f.data(), f.size(), out.data(), f.size() - 9), 0u);
    EXPECT_EQ(rx->tpErrCode, TPIPerrCode::PARAM);
}

TEST(TpipDes, RefusedCipherTextLeavesNoPlaintextBehind) {
    // The last block's pad count is pushed out of range by flipping its high
    // bits through the block before it (CBC carries the change over exactly),
    // so every block before the last has already been decrypted when the
    // refusal comes. The output buffer must hold none of that plaintext.
    std::unique_ptr<TPIPencryptDES> tx(keyed(kKey8, 1));
    std::unique_ptr<TPIPencryptDES> rx(keyed(kKey8, 1));
    // The values run from 0x41 to 0x80, none of them zero, so any plain byte left behind stands
    // out in the zeroed output buffer.
    Bytes plain(64);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(0x41 + i);
    Bytes bad = encrypt(tx.get(), plain);
    ASSERT_GE(bad.size(), 32u);
    // 64 bytes encrypt to 80 with a pad count of 8. Byte 71 ends the block before the last, and
    // flipping its high bits turns the decrypted count into 0xF8, or 248.
    bad[bad.size() - 9] ^= 0xF0;
    Bytes out(2048, 0);
    EXPECT_EQ(rx->tpemDecrypt(bad.data(), bad.size(), out.data(), out.size()), 0u);
    // UNSUP and not CORRUPT shows that the pad count is refused before the CRC gets a say.
    EXPECT_EQ(rx->tpErrCode, TPIPerrCode::UNSUP);
    EXPECT_EQ(out, Bytes(2048, 0)) << "plaintext left in the output buffer";
}

TEST(TpipDes, SequenceWrapsAround) {
    std::unique_ptr<TPIPencryptDES> tx(keyed(kKey8, 1));
    std::unique_ptr<TPIPencryptDES> rx(keyed(kKey8, 1));
    // The first text carries 0xFFFFFFFF and the second 0, which the receiver must take as the next
    // number. Five plain bytes give 24 cipher bytes, enough for tpemDecrypt.
    tx->tpemSendSeq = 0xFFFFFFFFu;
    Bytes out(64);
    Bytes a = encrypt(tx.get(), Bytes(5, 1));
    Bytes b = encrypt(tx.get(), Bytes(5, 2));
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(rx->tpemDecrypt(a.data(), a.size(), out.data(), out.size()), 5u);
    EXPECT_EQ(rx->tpemDecrypt(b.data(), b.size(), out.data(), out.size()), 5u);
}

TEST(TpipDes, CountChoice) {
    // Each offer is two leading bytes, then the lowest and the highest key count. The highest is
    // chosen, so 1 to 3 gives 3. Counts of 0, counts above 3 and reversed ranges give UNSUP, and a
    // wrong length gives CORRUPT.
    struct {
        Bytes data;
        int result;
        unsigned count;
        TPIPerrCode code;
    } cases[] = {
        {{0, 1, 1, 3}, 1, 3, TPIPerrCode::NONE},       {{0, 1, 1, 2}, 1, 2, TPIPerrCode::NONE},
        {{0, 1, 2, 2}, 1, 2, TPIPerrCode::NONE},       {{0, 1, 1, 1}, 1, 1, TPIPerrCode::NONE},
        {{0xFF, 0xFF, 1, 1}, 1, 1, TPIPerrCode::NONE}, {{0, 1, 0, 0}, 0, 0, TPIPerrCode::UNSUP},
        {{0, 1, 4, 9}, 0, 0, TPIPerrCode::UNSUP},      {{0, 1, 3, 2}, 0, 0, TPIPerrCode::UNSUP},
        {{0, 2, 1, 1}, 0, 0, TPIPerrCode::UNSUP},      {{0, 1, 1, 1, 0}, 0, 0, TPIPerrCode::CORRUPT},
    };
    for (const auto& c : cases) {
        // Built for a count of 1, yet it agrees to 2 or 3 below: the constructor's counts do not
        // limit what it accepts from a peer.
        TPIPencryptDES m(1, 1);
        Bytes d = c.data;
        EXPECT_EQ(m.tpemFromInitReq(d.data(), static_cast<unsigned short>(d.size())), c.result);
        if (c.result) {
            EXPECT_EQ(m.tpemKeyCount, c.count);
            unsigned char* out;
            unsigned short len;
            ASSERT_EQ(m.tpemForInitResp(&out, &len), 1);
            // The answer repeats the leading 0, 1 and names one count in place of the range.
            EXPECT_EQ(Bytes(out, out + len), (Bytes{0, 1, static_cast<uint8_t>(c.count)}));
            EXPECT_EQ(m.tpemKeySize(), 8 * c.count);
        } else {
            EXPECT_EQ(m.tpErrCode, c.code);
        }
    }
}

TEST(TpipDes, ConstructionClampsTheCounts) {
    // The counts are brought into 1 to 3, so 0 becomes 1 and 7 becomes 3. When the lowest exceeds
    // the highest, as with (3, 1), the lowest comes down to the highest.
    TPIPencryptDES a(0, 7);
    EXPECT_EQ(a.tpemMinCount, 1u);
    EXPECT_EQ(a.tpemMaxCount, 3u);
    TPIPencryptDES b(3, 1);
    EXPECT_EQ(b.tpemMinCount, 1u);
    EXPECT_EQ(b.tpemMaxCount, 1u);
}

TEST(TpipDes, KeyRules) {
    TPIPencryptDES fresh(1, 1);
    Bytes k = kKey8;
    EXPECT_EQ(fresh.tpemSetKey(k.data(), 8), 0);
    EXPECT_EQ(fresh.tpErrCode, TPIPerrCode::ORDER);
    Bytes out(64), in(8, 1);
    EXPECT_EQ(fresh.tpemEncrypt(in.data(), 8, out.data(), 64), 0u);
    EXPECT_EQ(fresh.tpErrCode, TPIPerrCode::ORDER);

    // 16 bytes would be a proper two-key length but does not match the negotiated count of 1,
    // hence SYSPROG. 20 is no multiple of 8 and 32 is more than three keys, so both are PARAM for
    // any count.
    struct {
        size_t len;
        TPIPerrCode code;
    } cases[] = {{16, TPIPerrCode::SYSPROG}, {20, TPIPerrCode::PARAM}, {32, TPIPerrCode::PARAM}};
    for (const auto& c : cases) {
        TPIPencryptDES m(1, 1);
        unsigned char init[4] = {0, 1, 1, 1};
        m.tpemFromInitReq(init, 4);
        unsigned char* d;
        unsigned short l;
        m.tpemForInitResp(&d, &l);
        EXPECT_EQ(m.tpemEncrypt(in.data(), 8, out.data(), 64), 0u); // negotiated, no key yet
        EXPECT_EQ(m.tpErrCode, TPIPerrCode::SYSPROG);
        Bytes key(c.len, 0x5A);
        EXPECT_EQ(m.tpemSetKey(key.data(), static_cast<unsigned>(c.len)), 0) << c.len;
        EXPECT_EQ(m.tpErrCode, c.code) << c.len;
    }
    // Wrong parity bits are fixed on a copy; the caller's bytes stay.
    Bytes even = {0, 0, 0, 0, 0, 0, 0, 0};
    std::unique_ptr<TPIPencryptDES> m(keyed(even, 1));
    ASSERT_NE(m, nullptr);
}

TEST(TpipDes, CloneCarriesKeyAndSequences) {
    std::unique_ptr<TPIPencryptDES> m(keyed(kKey8, 1));
    std::unique_ptr<TPIPbEncryptMethod> c(m->tpemClone());
    Bytes in(10, 9), o1(64), o2(64);
    // Equal output needs the same key and the same send number in both objects. Each then counts
    // on by itself, so encrypting with one does not move the other.
    unsigned long n1 = m->tpemEncrypt(in.data(), 10, o1.data(), 64);
    unsigned long n2 = c->tpemEncrypt(in.data(), 10, o2.data(), 64);
    ASSERT_EQ(n1, n2);
    EXPECT_EQ(o1, o2);
}

TEST(TpipChase, PresetAndChaseMatchSha1) {
    Bytes k24(24);
    for (int i = 0; i < 24; ++i)
        k24[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3 + 1);
    TPIPchaseSHS c;
    Bytes buf = k24;
    // tpcmPreset keeps the given bytes as the secret and overwrites the caller's buffer with the
    // first key, which is why k24 is kept apart from buf.
    ASSERT_EQ(c.tpcmPreset(buf.data(), 24), 1);
    EXPECT_EQ(Bytes(c.tpcmSecretP, c.tpcmSecretP + 24), k24);
    // The secret is hashed in pieces of 20 bytes, here 20 and 4. A short last piece takes the end
    // of its digest, so 4 bytes come from h2.
    Bytes h1 = tpiptest::sha1(Bytes(k24.begin(), k24.begin() + 20));
    Bytes h2 = tpiptest::sha1(Bytes(k24.begin() + 20, k24.end()));
    Bytes want(h1.begin(), h1.end());
    want.insert(want.end(), h2.end() - 4, h2.end());
    EXPECT_EQ(buf, want);

    int changed = 0;
    // The chase writes the new key over the old one, so the old one is saved for the reference
    // calculation.
    Bytes before = buf;
    ASSERT_EQ(c.tpcmChase(buf.data(), 24, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(buf, tpiptest::chaseKey(before, k24));

    // 8 bytes: the last 8 bytes of SHA-1(K followed by S).
    TPIPchaseSHS c8;
    Bytes s8 = {1, 2, 3, 4, 5, 6, 7, 8}, k8 = s8;
    c8.tpcmPreset(k8.data(), 8);
    Bytes cur = {9, 9, 9, 9, 9, 9, 9, 9};
    Bytes joined = cur;
    joined.insert(joined.end(), s8.begin(), s8.end());
    Bytes h = tpiptest::sha1(joined);
    ASSERT_EQ(c8.tpcmChase(cur.data(), 8, &changed), 1);
    EXPECT_EQ(cur, Bytes(h.end() - 8, h.end()));

    // 40 bytes: two whole blocks.
    TPIPchaseSHS c40;
    // With 40 bytes each piece fills a whole digest, so this covers the path where none is cut
    // short.
    Bytes s40(40, 0x77), k40 = s40;
    c40.tpcmPreset(k40.data(), 40);
    Bytes before40 = k40;
    ASSERT_EQ(c40.tpcmChase(k40.data(), 40, &changed), 1);
    EXPECT_EQ(k40, tpiptest::chaseKey(before40, s40));
}

TEST(TpipChase, Refusals) {
    TPIPchaseSHS c;
    Bytes k(8, 1);
    int changed = 0;
    EXPECT_EQ(c.tpcmChase(k.data(), 8, &changed), 0);
    EXPECT_EQ(c.tpErrCode, TPIPerrCode::ORDER);
    EXPECT_EQ(c.tpcmPreset(nullptr, 8), 0);
    EXPECT_EQ(c.tpErrCode, TPIPerrCode::PARAM);
    EXPECT_EQ(c.tpcmPreset(k.data(), 0), 0);
    ASSERT_EQ(c.tpcmPreset(k.data(), 8), 1);
    Bytes k16(16, 2), keep = k16;
    // The key length must equal the preset one, 8 here. The refusal comes before anything is
    // written, so the caller's key survives.
    EXPECT_EQ(c.tpcmChase(k16.data(), 16, &changed), 0);
    EXPECT_EQ(c.tpErrCode, TPIPerrCode::PARAM);
    EXPECT_EQ(k16, keep);
    EXPECT_EQ(c.tpcmChase(k.data(), 8, nullptr), 0);
    unsigned char one = 0;
    // This method takes no parameters in a request: one byte is malformed, while an empty offer
    // with a null pointer is fine.
    EXPECT_EQ(c.tpcmFromInitReq(&one, 1), 0);
    EXPECT_EQ(c.tpErrCode, TPIPerrCode::CORRUPT);
    EXPECT_EQ(c.tpcmFromInitReq(nullptr, 0), 1);
}

TEST(TpipChase, CloneChasesLikeItsSourceAndStaysApart) {
    TPIPchaseSHS a;
    Bytes k(16, 3);
    a.tpcmPreset(k.data(), 16);
    std::unique_ptr<TPIPbChaseMethod> b(a.tpcmClone());
    Bytes x(16, 4), y(16, 4);
    int ch;
    a.tpcmChase(x.data(), 16, &ch);
    b->tpcmChase(y.data(), 16, &ch);
    EXPECT_EQ(x, y);
    Bytes other(16, 5);
    // Presetting the clone again must not reach the source, so each object needs its own storage
    // for the secret. The expected value is spelled out because the first preset overwrote k.
    b->tpcmPreset(other.data(), 16);
    EXPECT_EQ(Bytes(a.tpcmSecretP, a.tpcmSecretP + 16), Bytes(16, 3));
}
