// Parcels on the wire: clear and encrypted writers, the reader's checks and
// the key chase after every encrypted parcel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPparcel.h"
#include "tpip_memendpoint.h"

using tpiptest::Bytes;

namespace {
// Sends and receives TPIPparcel objects over an in-memory endpoint: writers are checked by the
// bytes left in `out`, readers are fed hand-built or client-made bytes through `in`. Encrypted
// cases call keyEndpoint first, because the endpoint's active method, chase and permission fields
// decide how a parcel is written. Where the test client takes part in them, it installs the same
// key and count, and both sides stay in step only while they chase once per encrypted parcel.
const Bytes kKey8 = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// Puts the DES method and the SHA-1 chase in force on the endpoint with the
// given key, as a completed key exchange does.
void keyEndpoint(MemEndpoint& ep, const Bytes& key, unsigned count) {
    // The same count is both ends of the range here and both count bytes of the request below, so
    // only one value can be settled on.
    auto* des = new TPIPencryptDES(count, count);
    unsigned char init[4] = {0, 1, static_cast<unsigned char>(count), static_cast<unsigned char>(count)};
    ASSERT_EQ(des->tpemFromInitReq(init, 4), 1);
    unsigned char* d;
    unsigned short l;
    ASSERT_EQ(des->tpemForInitResp(&d, &l), 1);
    Bytes k = key;
    ASSERT_EQ(des->tpemSetKey(k.data(), static_cast<unsigned>(k.size())), 1);
    auto* chase = new TPIPchaseSHS();
    ASSERT_EQ(chase->tpcmPreset(k.data(), static_cast<unsigned>(k.size())), 1);
    ep.tpeActiveEncryptP = des;
    ep.tpeActiveChaseP = chase;
    // Installed methods alone do not make the writer encrypt: with this field at 0 a keyed
    // endpoint still sends TPPa parcels.
    ep.tpeEncryptAllowed = 1;
}
} // namespace

TEST(TpipParcel, ClearParcelBytes) {
    MemEndpoint ep;
    TPIPparcel p;
    p.pclServiceID = 2;
    p.pclFlags = TPI_F_START | TPI_F_END;
    ASSERT_EQ(p.pclSend(&ep, "abc", 3), 1);
    // The rest length 0x0009 counts what follows the length field: service ID, a zero byte and
    // four flag bytes make 6, plus 3 of data. Flags 3 are START and END together.
    const Bytes want = {'T', 'P', 'P', 'a', 0x00, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'};
    EXPECT_EQ(ep.out, want);
    EXPECT_EQ(ep.rawWrites, 2); // header, then data
}

TEST(TpipParcel, ErrorFieldsTravelInEveryParcel) {
    MemEndpoint ep;
    TPIPparcel p;
    p.pclServiceID = 1;
    p.pclFlags = TPI_F_ERROR;
    p.pclError = 0x0102;
    p.pclErrorFlags = 0x0304;
    ASSERT_EQ(p.pclSend(&ep, "z", 1), 1);
    // Rest length 0x0B is 11: 6 fixed bytes, 4 for the two error fields and 1 of data. The error
    // fields go high byte first, between the flags and the data.
    const Bytes want = {'T',  'P',  'P',  'a',  0x00, 0x0B, 0x01, 0x00, 0x00,
                        0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 'z'};
    EXPECT_EQ(ep.out, want);
}

TEST(TpipParcel, LongClearRunIsCutWithStartAndEndOnce) {
    // 1006 bytes of data fit one clear parcel; a run of an exact multiple of
    // that room ends on a full parcel, which must carry END itself.
    struct Chunk {
        size_t len;
        uint32_t flags;
    };
    const struct {
        size_t total;
        std::vector<Chunk> want;
    } runs[] = {
        {1005, {{1005, TPI_F_START | TPI_F_END}}},
        {1006, {{1006, TPI_F_START | TPI_F_END}}},
        {1007, {{1006, TPI_F_START}, {1, TPI_F_END}}},
        {2012, {{1006, TPI_F_START}, {1006, TPI_F_END}}},
        {2013, {{1006, TPI_F_START}, {1006, 0}, {1, TPI_F_END}}},
    };
    for (const auto& run : runs) {
        MemEndpoint ep;
        Bytes data(run.total, 0x5A);
        TPIPparcel p;
        p.pclServiceID = 2;
        p.pclFlags = TPI_F_START | TPI_F_END;
        ASSERT_EQ(p.pclSend(&ep, data.data(), static_cast<unsigned>(run.total)), 1);
        auto c = ep.client();
        for (const auto& w : run.want) {
            tpiptest::Parcel got;
            ASSERT_TRUE(c.recvParcel(got)) << run.total << ": " << c.error();
            EXPECT_EQ(got.data.size(), w.len) << run.total;
            EXPECT_EQ(got.flags, w.flags) << run.total;
            EXPECT_FALSE(got.encrypted);
        }
        // Nothing may follow the expected parcels. For 2012 bytes, which is 2 x 1006, an extra
        // empty parcel sent just to carry END would show up here.
        EXPECT_TRUE(ep.unread().empty()) << run.total;
    }
}

TEST(TpipParcel, SendingNothingWritesNothing) {
    MemEndpoint ep;
    TPIPparcel p;
    p.pclFlags = TPI_F_START | TPI_F_END;
    EXPECT_EQ(p.pclSend(&ep, "", 0), 1);
    EXPECT_TRUE(ep.out.empty());
}

// Flags are checked before the first raw write, so a refusal leaves no partial parcel on the
// stream.
TEST(TpipParcel, SendRefusesUndefinedFlags) {
    MemEndpoint ep;
    TPIPparcel p;
    p.pclFlags = 8;
    EXPECT_EQ(p.pclSend(&ep, "a", 1), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::UNSUP);
    EXPECT_TRUE(ep.out.empty());
}

TEST(TpipParcel, ReaderRefusals) {
    // Only the header is supplied, because the length itself must be refused. If the reader tried
    // to fetch the rest first, it would run out of bytes and report NETWORK instead.
    Bytes restTooLong = {'T', 'P', 'P', 'a', 0x03, 0xFB}; // 1019
    Bytes envelope = clearParcel(2, 0, {1});
    envelope[2] = 'E';
    // All 5 announced bytes are present, but service ID, zero byte and flags need 6, so this is
    // bad content and not a short read.
    Bytes tooShortInner = {'T', 'P', 'P', 'a', 0x00, 0x05, 2, 0, 0, 0, 0};
    Bytes badFlags = clearParcel(2, 8, {1});
    Bytes errorNoRoom = clearParcel(2, TPI_F_ERROR, {0, 1, 0});
    // TPSa marks an encrypted parcel. The 24 (0x18) announced bytes are all supplied, so it is the
    // missing key that fails the read.
    Bytes encryptedNoKey = {'T', 'P', 'S', 'a', 0x00, 0x18};
    encryptedNoKey.resize(6 + 24, 0);
    // The last two cases end the stream inside a parcel: 3 bytes into the 6-byte header, and 2
    // bytes into a rest of 16. That is NETWORK, whereas an end between parcels is a successful
    // receive without data.
    struct {
        const char* name;
        Bytes wire;
        TPIPerrCode code;
    } cases[] = {
        {"rest length 1019", restTooLong, TPIPerrCode::UNSUP},
        {"TPEa identifier", envelope, TPIPerrCode::UNSUP},
        {"inner part of 5 bytes", tooShortInner, TPIPerrCode::CORRUPT},
        {"flags 8", badFlags, TPIPerrCode::UNSUP},
        {"error fields cut short", errorNoRoom, TPIPerrCode::CORRUPT},
        {"encrypted without a key", encryptedNoKey, TPIPerrCode::CORRUPT},
        {"3 header bytes", {'T', 'P', 'P'}, TPIPerrCode::NETWORK},
        {"rest cut short", {'T', 'P', 'P', 'a', 0x00, 0x10, 2, 0}, TPIPerrCode::NETWORK},
    };
    for (const auto& c : cases) {
        MemEndpoint ep;
        ep.tpErrCode = TPIPerrCode::ORDER; // a stale code must not leak through
        ep.feed(c.wire);
        TPIPparcel p;
        EXPECT_EQ(p.pclReceive(&ep), 0) << c.name;
        EXPECT_EQ(p.tpErrCode, c.code) << c.name;
    }
}

TEST(TpipParcel, BadIdentifierIsRefusedBeforeTheRest) {
    MemEndpoint ep;
    ep.feed({'T', 'P', 'E', 'a', 0x00, 0x07, 2, 0, 0, 0, 0, 0, 9});
    TPIPparcel p;
    EXPECT_EQ(p.pclReceive(&ep), 0);
    // Only the 6 header bytes are consumed although a rest of 7 is queued, so an unknown
    // identifier does not make the reader wait for a body.
    EXPECT_EQ(ep.inPos, 6u);
}

TEST(TpipParcel, LargestRestIsAccepted) {
    MemEndpoint ep;
    // 1012 bytes of data give a rest of 1018, one below the refused 1019. The reader thus takes 6
    // bytes more than the writer puts into one clear parcel.
    ep.feed(clearParcel(2, 0, Bytes(1012, 7)));
    TPIPparcel p;
    ASSERT_EQ(p.pclReceive(&ep), 1);
    EXPECT_EQ(p.pclDataLength, 1012);
}

TEST(TpipParcel, EmptyDataIsPresentEndOfStreamIsAbsent) {
    MemEndpoint ep;
    ep.feed(clearParcel(2, TPI_F_END, {}));
    TPIPparcel p;
    ASSERT_EQ(p.pclReceive(&ep), 1);
    // Both receives return 1, so a caller has to look at the pointer: set with length 0 means an
    // empty parcel, null means the stream has ended.
    EXPECT_NE(p.pclDataP, nullptr);
    EXPECT_EQ(p.pclDataLength, 0);
    EXPECT_EQ(p.pclServiceID, 2);

    ASSERT_EQ(p.pclReceive(&ep), 1); // end of stream
    EXPECT_EQ(p.pclDataP, nullptr);
    EXPECT_EQ(p.pclServiceID, 2);
    EXPECT_EQ(p.pclFlags, TPI_F_END);
    EXPECT_EQ(p.pclPassOffData(), nullptr);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::NO_DATA);
}

TEST(TpipParcel, ErrorParcelKeepsItsFields) {
    MemEndpoint ep;
    ep.feed(clearParcel(2, TPI_F_ERROR, {0x00, 0x2A, 0x80, 0x01, 'x'}));
    TPIPparcel p;
    // The receive fails, yet both error fields are decoded for the caller. 0x8001 has its top bit
    // set, so a sign-extended value would not compare equal.
    EXPECT_EQ(p.pclReceive(&ep), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::PARCEL);
    EXPECT_EQ(p.pclError, 0x2A);
    EXPECT_EQ(p.pclErrorFlags, 0x8001);
}

// 1024 bytes leave as 989 and 35. Each parcel takes a single raw write, where a clear one takes
// two, and the key moves on between them, so the client must chase after the first to decrypt the
// second.
TEST(TpipParcel, EncryptedRunIsCutAt989AndChasedEachTime) {
    MemEndpoint ep;
    keyEndpoint(ep, kKey8, 1);
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    TPIPparcel p;
    p.pclServiceID = 2;
    ASSERT_EQ(p.pclSend(&ep, data.data(), 1024), 1);
    EXPECT_EQ(ep.rawWrites, 2); // one raw write per encrypted parcel

    auto c = ep.client();
    ASSERT_TRUE(c.installKey(kKey8, 1));
    tpiptest::Parcel a, b;
    ASSERT_TRUE(c.recvParcel(a)) << c.error();
    ASSERT_TRUE(c.recvParcel(b)) << c.error(); // decrypts only under the chased key
    EXPECT_TRUE(a.encrypted);
    EXPECT_EQ(a.data.size(), 989u);
    EXPECT_EQ(b.data.size(), 35u);
    Bytes joined = a.data;
    joined.insert(joined.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(joined, data);
    EXPECT_EQ(c.chases, 2u);
}

// Both parcels are queued before the server reads, so the client's key is already ahead. The
// server catches up because the key changes per parcel and not per exchange of messages.
TEST(TpipParcel, EncryptedParcelFromTheClientIsReadAndChased) {
    MemEndpoint ep;
    keyEndpoint(ep, kKey8, 1);
    auto c = ep.client();
    ASSERT_TRUE(c.installKey(kKey8, 1));
    ASSERT_TRUE(c.sendParcel(2, 0, {'h', 'i'}));
    ASSERT_TRUE(c.sendParcel(2, 0, {'y', 'o'}));
    TPIPparcel p;
    ASSERT_EQ(p.pclReceive(&ep), 1) << ep.tpeActiveEncryptP->tpErrString();
    EXPECT_EQ(Bytes(p.pclDataP, p.pclDataP + p.pclDataLength), (Bytes{'h', 'i'}));
    ASSERT_EQ(p.pclReceive(&ep), 1);
    EXPECT_EQ(Bytes(p.pclDataP, p.pclDataP + p.pclDataLength), (Bytes{'y', 'o'}));
}

TEST(TpipParcel, ReplayedEncryptedParcelIsRefused) {
    MemEndpoint ep;
    keyEndpoint(ep, kKey8, 1);
    auto c = ep.client();
    ASSERT_TRUE(c.installKey(kKey8, 1));
    ASSERT_TRUE(c.sendParcel(2, 0, {'h', 'i'}));
    // The bytes of the first parcel are queued again unchanged. Reading the original moves the
    // server's key on, so the copy no longer decrypts to a parcel that passes the checks.
    ep.feed(c.lastSent);
    TPIPparcel p;
    ASSERT_EQ(p.pclReceive(&ep), 1);
    EXPECT_EQ(p.pclReceive(&ep), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::CORRUPT);
}

// The parcel is well formed and is refused for its kind, hence UNSUP and not CORRUPT.
TEST(TpipParcel, ClearParcelIsRefusedOnceKeyed) {
    MemEndpoint ep;
    keyEndpoint(ep, kKey8, 1);
    ep.feed(clearParcel(2, 0, {'x'}));
    TPIPparcel p;
    EXPECT_EQ(p.pclReceive(&ep), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::UNSUP);
}

TEST(TpipParcel, FailedEncryptionSendsNothing) {
    MemEndpoint ep;
    auto* des = new TPIPencryptDES(1, 1);
    unsigned char init[4] = {0, 1, 1, 1};
    ASSERT_EQ(des->tpemFromInitReq(init, 4), 1);
    unsigned char* d;
    unsigned short l;
    ASSERT_EQ(des->tpemForInitResp(&d, &l), 1); // negotiated, but no key installed
    ep.tpeActiveEncryptP = des;
    ep.tpeEncryptAllowed = 1;
    TPIPparcel p;
    p.pclServiceID = 2;
    // The cipher fails before any raw write, and the writer does not fall back to a clear parcel.
    EXPECT_EQ(p.pclSend(&ep, "abc", 3), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::SYSPROG);
    EXPECT_TRUE(ep.out.empty());
}

TEST(TpipParcel, WithoutPermissionParcelsStayClear) {
    MemEndpoint ep;
    keyEndpoint(ep, kKey8, 1);
    ep.tpeEncryptAllowed = 0;
    TPIPparcel p;
    p.pclServiceID = 2;
    ASSERT_EQ(p.pclSend(&ep, "abc", 3), 1);
    ASSERT_GE(ep.out.size(), 4u);
    EXPECT_EQ(std::string(ep.out.begin(), ep.out.begin() + 4), "TPPa");
}

TEST(TpipParcel, FailedRawWriteFailsTheSend) {
    MemEndpoint ep;
    ep.failWritesAfter = 1; // header goes, data fails
    TPIPparcel p;
    p.pclServiceID = 2;
    EXPECT_EQ(p.pclSend(&ep, "abc", 3), 0);
    EXPECT_EQ(p.tpErrCode, TPIPerrCode::NETWORK);
}

// A raw write tells the endpoint when more bytes of the run follow at once,
// so that the connection may put the run into few segments: a clear header
// always (its chunk follows), a parcel when more of the run follows, except
// the first parcel of a run and every sixteenth after it, which go out at
// once. The last write of a run, and a failed one, leave no hint behind.
TEST(TpipParcel, RawWritesOfARunSayWhetherMoreFollows) {
    // Hints of an encrypted run of n parcels.
    auto cipherHints = [](int n) {
        std::vector<int> h;
        // For n = 20 the zeros fall on parcels 0, 16 and 19; for n = 34 they fall on 0, 16, 32 and
        // 33.
        for (int i = 0; i < n; ++i)
            h.push_back(i + 1 < n && i % 16 != 0 ? 1 : 0);
        return h;
    };
    // Hints are listed per raw write, so a clear parcel has two entries and an encrypted one has
    // one. 3019 is 3 x 1006 + 1, four parcels: each header says 1, while the data writes say 0 for
    // the first parcel, 1 for the next two and 0 for the last.
    const struct {
        bool encrypted;
        size_t total;
        std::vector<int> hints;
    } runs[] = {
        {false, 3, {1, 0}},
        {false, 1006, {1, 0}},
        {false, 1007, {1, 0, 1, 0}},
        {false, 3019, {1, 0, 1, 1, 1, 1, 1, 0}},
        {true, 3, {0}},
        {true, 989, {0}},
        {true, 990, {0, 0}},
        {true, 2967, {0, 1, 0}},
        {true, 989 * 20, cipherHints(20)},
        {true, 989 * 33 + 1, cipherHints(34)},
    };
    for (const auto& run : runs) {
        MemEndpoint ep;
        if (run.encrypted)
            keyEndpoint(ep, kKey8, 1);
        Bytes data(run.total, 0x33);
        TPIPparcel p;
        p.pclServiceID = 2;
        ASSERT_EQ(p.pclSend(&ep, data.data(), static_cast<unsigned>(run.total)), 1);
        EXPECT_EQ(ep.moreHints, run.hints) << run.encrypted << " " << run.total;
        EXPECT_EQ(ep.tpeMoreFollows, 0);
    }

    for (bool encrypted : {false, true}) {
        MemEndpoint ep;
        if (encrypted)
            keyEndpoint(ep, kKey8, 1);
        // The endpoint notes the hint before it fails the write, so a single entry below proves
        // that the run stopped at the first failure.
        ep.failWritesAfter = 0;
        Bytes data(3000, 0x44);
        TPIPparcel p;
        p.pclServiceID = 2;
        EXPECT_EQ(p.pclSend(&ep, data.data(), 3000), 0);
        // A clear header says its chunk follows; the first encrypted parcel
        // of a run goes out at once.
        EXPECT_EQ(ep.moreHints, std::vector<int>{encrypted ? 0 : 1}) << encrypted;
        EXPECT_EQ(ep.tpeMoreFollows, 0) << encrypted;
    }
}
