// Services: stream reads with read-ahead, message mode, and the assembly of
// core messages met during another service's read.
#include <gtest/gtest.h>

#include <vector>

#include "TPIPparcel.h"
#include "TPIPservice.h"
#include "tpip_memendpoint.h"

using tpiptest::Bytes;

namespace {
// Drives TPIPservice over an in-memory endpoint, in stream mode through a service wired up by hand
// as ID 2, and in message mode through the endpoint's own core service, ID 1. Setting the ID and
// endpoint directly stands in for a session request. Both services share one incoming stream, so a
// stream read on the application service can meet core parcels, which are then assembled in the
// core service's tpsAsyncMessage.
struct Fixture {
    MemEndpoint ep;
    TPIPservice app{"[zol]ps_morlant", 1, 1};
    Fixture() {
        app.tpsServiceID = 2;
        app.tpsEndpointP = &ep;
    }
};
} // namespace

TEST(TpipService, StreamReadKeepsTheRestOfAParcel) {
    Fixture f;
    f.ep.feed(clearParcel(2, 0, Bytes(989, 3)));
    f.ep.feed(clearParcel(2, 0, Bytes(5, 4)));
    unsigned char buf[1000];
    EXPECT_EQ(f.app.tpsReadStream(buf, 10), 10);
    // Of the 989 bytes, 10 are delivered and 979 stay buffered. The next read asks for 1000 but
    // gets just those 979: a read does not top up from a further parcel while buffered bytes
    // remain.
    EXPECT_EQ(f.app.tpsReadAheadRemaining, 979u);
    size_t parcelEnd = f.ep.inPos;
    EXPECT_EQ(f.app.tpsReadStream(buf, 1000), 979);
    EXPECT_EQ(f.ep.inPos, parcelEnd); // no parcel was read for it
    EXPECT_EQ(f.app.tpsReadStream(buf, 1000), 5);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(f.app.tpsReadStream(buf, 1000), 0); // end of stream
}

TEST(TpipService, EmptyParcelReadsAsZero) {
    Fixture f;
    f.ep.feed(clearParcel(2, 0, {}));
    f.ep.feed(clearParcel(2, 0, {9}));
    unsigned char buf[4];
    // An empty parcel gives 0, the same result as the end of the stream, so 0 alone does not prove
    // that the peer is gone; the next read still delivers a byte.
    EXPECT_EQ(f.app.tpsReadStream(buf, 4), 0);
    EXPECT_EQ(f.app.tpsReadStream(buf, 4), 1);
}

TEST(TpipService, ParcelOfAThirdServiceFailsTheRead) {
    Fixture f;
    f.ep.feed(clearParcel(5, 0, {1}));
    unsigned char buf[4];
    // ID 5 is neither the reading service's 2 nor the core's 1, so there is nobody to hand the
    // parcel to.
    EXPECT_EQ(f.app.tpsReadStream(buf, 4), -1);
    EXPECT_EQ(f.app.tpErrCode, TPIPerrCode::SERVICEID);
}

TEST(TpipService, WriteStreamRefusesNothing) {
    Fixture f;
    EXPECT_EQ(f.app.tpsWriteStream("a", 0), -1);
    EXPECT_EQ(f.app.tpErrCode, TPIPerrCode::PARAM);
    EXPECT_EQ(f.app.tpsWriteStream(nullptr, 3), -1);
    EXPECT_TRUE(f.ep.out.empty());
    EXPECT_EQ(f.app.tpsWriteStream("abc", 3), 3);
    EXPECT_EQ(f.ep.out, clearParcel(2, 0, {'a', 'b', 'c'}));
}

TEST(TpipService, MessageReceiveOrderRules) {
    // The code for a closed stream depends on how far the message got: SERVICEID before the first
    // parcel, ORDER right after START, NO_DATA after a middle parcel. A START and END parcel
    // without data is in order but still fails, with EOM.
    struct {
        const char* name;
        std::vector<Bytes> parcels;
        int result;
        TPIPerrCode code;
    } cases[] = {
        {"one parcel", {clearParcel(1, TPI_F_START | TPI_F_END, {1, 2})}, 1, TPIPerrCode::NONE},
        {"three parcels",
         {clearParcel(1, TPI_F_START, {1}), clearParcel(1, 0, {2}), clearParcel(1, TPI_F_END, {3})},
         1,
         TPIPerrCode::NONE},
        {"first without START", {clearParcel(1, TPI_F_END, {1})}, 0, TPIPerrCode::ORDER},
        {"second START",
         {clearParcel(1, TPI_F_START, {1}), clearParcel(1, TPI_F_START, {2})},
         0,
         TPIPerrCode::ORDER},
        {"closed before anything", {}, 0, TPIPerrCode::SERVICEID},
        {"closed after START", {clearParcel(1, TPI_F_START, {1})}, 0, TPIPerrCode::ORDER},
        {"closed after a middle parcel",
         {clearParcel(1, TPI_F_START, {1}), clearParcel(1, 0, {2})},
         0,
         TPIPerrCode::NO_DATA},
        {"no data at all", {clearParcel(1, TPI_F_START | TPI_F_END, {})}, 0, TPIPerrCode::EOM},
    };
    for (const auto& c : cases) {
        MemEndpoint ep;
        for (const auto& p : c.parcels)
            ep.feed(p);
        TPIPmessage m;
        EXPECT_EQ(ep.tpeCoreService.tpsReceiveMessage(&m), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(ep.tpeCoreService.tpErrCode, c.code) << c.name;
        }
    }
}

// The 71 parcels hold 71 x 1006 = 71426 bytes, and none carries END. The limit must act before a
// chunk is added, since the message may not exceed kMaxMessage even after the refusal.
TEST(TpipService, OversizedMessageIsRefused) {
    MemEndpoint ep;
    ep.feed(clearParcel(1, TPI_F_START, Bytes(1006, 1)));
    for (int i = 0; i < 70; ++i)
        ep.feed(clearParcel(1, 0, Bytes(1006, 1)));
    TPIPmessage m;
    EXPECT_EQ(ep.tpeCoreService.tpsReceiveMessage(&m), 0);
    EXPECT_EQ(ep.tpeCoreService.tpErrCode, TPIPerrCode::LIMIT);
    EXPECT_LE(m.tpmSize(), TPIPservice::kMaxMessage);
}

TEST(TpipService, MessageOfThreeBlocksGoesAsThreeRuns) {
    MemEndpoint ep;
    TPIPmessage m;
    Bytes data(2500, 6);
    m.tpmPutByte(data.data(), 2500);
    ASSERT_EQ(ep.tpeCoreService.tpsSendMessage(&m), 1);
    auto c = ep.client();
    std::vector<uint32_t> flags;
    size_t total = 0;
    tpiptest::Parcel p;
    // The position check ends the loop once all output is read, without asking the client to
    // receive from an empty stream.
    while (ep.outPos < ep.out.size() && c.recvParcel(p)) {
        flags.push_back(p.flags);
        total += p.data.size();
    }
    // Blocks of 1024, 1024 and 452 bytes: one run each, two parcels per full block.
    EXPECT_EQ(flags, (std::vector<uint32_t>{TPI_F_START, 0, 0, 0, TPI_F_END}));
    EXPECT_EQ(total, 2500u);
}

TEST(TpipService, ContinuationWithoutStartIsRefusedOutOfBand) {
    Fixture f;
    f.ep.feed(clearParcel(1, TPI_F_END, {9, 0}));
    unsigned char buf[4];
    // The read is for service 2, but the core parcel met on the way has no START and no message is
    // being assembled, so the stream read itself fails.
    EXPECT_EQ(f.app.tpsReadStream(buf, 4), -1);
    EXPECT_EQ(f.app.tpErrCode, TPIPerrCode::ORDER);
}

TEST(TpipService, OutOfBandMessageIsEmptiedAfterItWasServed) {
    Fixture f;
    // A complete core message that the dispatcher refuses (code not 0), then
    // a continuation: the finished message must not be glued to it.
    f.ep.feed(clearParcel(1, TPI_F_START | TPI_F_END, {7, 1}));
    unsigned char buf[4];
    EXPECT_EQ(f.app.tpsReadStream(buf, 4), -1);
    EXPECT_EQ(f.app.tpErrCode, TPIPerrCode::CORRUPT);
    EXPECT_EQ(f.ep.tpeCoreService.tpsAsyncMessage.tpmSize(), 0u);
}

TEST(TpipService, NonCoreServiceWithoutHandlerRefusesOutOfBand) {
    MemEndpoint ep;
    TPIPservice other("x", 1, 1);
    other.tpsServiceID = 3;
    other.tpsEndpointP = &ep;
    TPIPparcel p;
    p.pclServiceID = 3;
    p.pclFlags = TPI_F_START | TPI_F_END;
    // The parcel carries both START and END, so its flags are in order; ORDER comes from the
    // service being neither core nor equipped with a handler.
    EXPECT_EQ(other.tpsOOB(&p), 0);
    EXPECT_EQ(other.tpErrCode, TPIPerrCode::ORDER);
}
