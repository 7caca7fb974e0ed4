// Key exchange on the core service, served in the middle of application
// reads, against the independent test client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TPIPparcel.h"
#include "tpip_harness.h"
#include "tpip_memendpoint.h"

using tpiptest::Bytes;
using tpiptest::Client;

namespace {
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // The values wrap modulo 256 and, as 13 is odd, repeat only after 256 bytes, so a shifted or
    // swapped stretch shows up in the comparison.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// Writes one length-prefixed message and reads the echo back.
Bytes framed(const Bytes& data) {
    Bytes b;
    tpiptest::put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

void roundTrip(Client& c, const Bytes& data) {
    // The server echoes the data without its length prefix, so four bytes more are sent than read
    // back. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(c.writeStream(framed(data))) << c.error();
    Bytes back;
    ASSERT_TRUE(c.readStream(data.size(), back)) << c.error();
    EXPECT_EQ(back, data);
}
} // namespace

TEST(TpipKeyExchange, CountsAndKeyLengths) {
    struct {
        uint8_t lo, hi;
        uint16_t k;
        uint8_t count;
    } cases[] = {{1, 1, 8, 1}, {1, 3, 24, 3}, {1, 2, 16, 2}, {2, 2, 16, 2}};
    for (const auto& c : cases) {
        // Each case gets its own server and session, so no key from the case before is in force.
        EchoServer s;
        Client cl = Client::overFd(s.clientFd);
        ASSERT_TRUE(cl.openSession()) << cl.error();
        roundTrip(cl, pattern(100, 1)); // clear before any exchange
        ASSERT_TRUE(cl.keyExchange(c.lo, c.hi, c.k)) << cl.error();
        EXPECT_EQ(cl.keyCount, c.count);
        // Four header bytes, a 20-byte nonce, a two-byte length and the encrypted key. The padding
        // adds a full block when k is a multiple of 8, so 8 becomes 16 and 24 becomes 32.
        EXPECT_EQ(cl.exchResponse.size(), 4u + 22 + (c.k - c.k % 8 + 8));
        roundTrip(cl, pattern(3000, 2));
        roundTrip(cl, pattern(1, 3));
        EXPECT_GT(cl.chases, 4u);
    }
}

TEST(TpipKeyExchange, InitResponseBytes) {
    EchoServer s;
    Client cl = Client::overFd(s.clientFd);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    ASSERT_TRUE(cl.keyExchInit(1, 3)) << cl.error();
    // After the type and the reply flag come three choices, each a two-byte ID and a two-byte
    // length: exchange 1 with no data, encryption 3 with the three bytes 0, 1, 3 (three keys, the
    // highest offered), and chase 3 with no data.
    const Bytes want = {9, 1, 0, 1, 0, 0, 0, 3, 0, 3, 0, 1, 3, 0, 3, 0, 0};
    EXPECT_EQ(cl.initResponse, want);
}

TEST(TpipKeyExchange, ReKeyingKeepsTheSessionGoing) {
    EchoServer s;
    Client cl = Client::overFd(s.clientFd);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    ASSERT_TRUE(cl.keyExchange(1, 1, 8)) << cl.error();
    roundTrip(cl, pattern(50, 4));
    // Saved before the second exchange replaces it, to prove that a new key came into use.
    Bytes first = cl.sessionKey;
    ASSERT_TRUE(cl.keyExchange(1, 3, 24)) << cl.error(); // under the old key
    EXPECT_NE(cl.sessionKey, first);
    roundTrip(cl, pattern(2000, 5));
}

TEST(TpipKeyExchange, KeyLengthThatDoesNotSuitTheCipherEndsTheSession) {
    // With the count settled at 1 the key must have 8 bytes. 16 would suit two keys, while 0 and
    // 65535 suit no count.
    for (uint16_t k : {uint16_t{16}, uint16_t{0}, uint16_t{65535}}) {
        EchoServer s;
        Client cl = Client::overFd(s.clientFd, 3000);
        ASSERT_TRUE(cl.openSession()) << cl.error();
        ASSERT_TRUE(cl.keyExchInit(1, 1)) << cl.error();
        EXPECT_FALSE(cl.keyExchRequest(k)) << k;
        // The server's results are read only after finish(), here and in the other tests that end
        // the session.
        s.finish();
        EXPECT_EQ(s.lastRead, -1);
        EXPECT_EQ(s.failCode, static_cast<unsigned>(TPIPerrCode::UNSUP)) << k;
    }
}

TEST(TpipKeyExchange, DifferentKekConstantFailsTheSession) {
    const unsigned char serverKek[3] = {0x12, 0x34, 0x56};
    EchoServer s(serverKek);
    Client cl = Client::overFd(s.clientFd, 3000);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    // The exchange itself succeeds although the two constants differ, since neither side can
    // notice yet. The keys disagree, and this shows as CORRUPT at the first encrypted parcel.
    ASSERT_TRUE(cl.keyExchange(1, 1, 8)) << cl.error();
    ASSERT_TRUE(cl.writeStream(framed(pattern(10, 6))));
    Bytes back;
    EXPECT_FALSE(cl.readStream(10, back));
    s.finish();
    EXPECT_EQ(s.failCode, static_cast<unsigned>(TPIPerrCode::CORRUPT));
}

TEST(TpipKeyExchange, SameKekConstantOnBothSidesWorks) {
    const unsigned char kek[3] = {0xAB, 0xCD, 0xEF};
    EchoServer s(kek);
    Client cl = Client::overFd(s.clientFd);
    // Must be set before the exchange, where the constant goes into protecting the session key.
    std::memcpy(cl.kek, kek, 3);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    ASSERT_TRUE(cl.keyExchange(1, 1, 8)) << cl.error();
    roundTrip(cl, pattern(10, 7));
}

TEST(TpipKeyExchange, ClearParcelAfterKeyingEndsTheSession) {
    EchoServer s;
    Client cl = Client::overFd(s.clientFd, 3000);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    ASSERT_TRUE(cl.keyExchange(1, 1, 8)) << cl.error();
    // Encryption is in force, so the server must refuse a parcel that arrives in the clear, even a
    // well-formed one, and echo nothing of it.
    ASSERT_TRUE(cl.sendParcel(cl.appServiceId, 0, framed({'l', 's'}), /*forceClear=*/true));
    s.finish();
    EXPECT_EQ(s.echoed, 0);
    EXPECT_EQ(s.failCode, static_cast<unsigned>(TPIPerrCode::UNSUP));
}

TEST(TpipKeyExchange, ReplayedParcelEndsTheSession) {
    EchoServer s;
    Client cl = Client::overFd(s.clientFd, 3000);
    ASSERT_TRUE(cl.openSession()) << cl.error();
    ASSERT_TRUE(cl.keyExchange(1, 1, 8)) << cl.error();
    roundTrip(cl, pattern(5, 8));
    Bytes again = cl.lastSent;
    // The same bytes carry a sequence number that is already used up, so the parcel is refused. An
    // echo count of 5 shows that only the first copy was served.
    ASSERT_TRUE(cl.sendRaw(again));
    s.finish();
    EXPECT_EQ(s.echoed, 5);
    EXPECT_EQ(s.failCode, static_cast<unsigned>(TPIPerrCode::CORRUPT));
}

// The exchange messages below go straight to the endpoint's dispatcher.
namespace {
struct Dispatch {
    MemEndpoint ep;
    TPIPexchangeTAMB x;
    TPIPencryptDES e{1, 1};
    TPIPchaseSHS c;
    Dispatch() {
        // One method of each kind is registered up front, because the endpoint refuses
        // registration once an exchange has started.
        ep.tpeExchangeMethod(&x);
        ep.tpeEncryptMethod(&e);
        ep.tpeChaseMethod(&c);
    }
    int send(const Bytes& body) {
        TPIPmessage m;
        m.tpmPutByte(body.data(), static_cast<uint32_t>(body.size()));
        // The body goes in whole, type byte first, and the dispatcher's result and tpErrCode tell
        // how it was taken. Replies collect in ep.out.
        return ep.tpeCoreSwitch(&ep.tpeCoreService, &m);
    }
};

Bytes exchRequest(uint16_t k) {
    // Type 10, a zero flag and a length of 22: two bytes for the key length k and 20 filler bytes
    // in the nonce's place.
    Bytes b = {10, 0, 0, 22};
    tpiptest::put16(b, k);
    b.resize(b.size() + 20, 0x42);
    return b;
}

Bytes offers(std::initializer_list<Bytes> lists) {
    // Type 9 and a zero flag, followed by the exchange, encryption and chase lists in that order.
    Bytes b = {9, 0};
    for (const auto& l : lists)
        b.insert(b.end(), l.begin(), l.end());
    return b;
}

// ID 1 with 18 bytes of data: one byte, a two-byte length of 15, and 15 characters.
const Bytes kXOffer = {0,   1,   0,   18,  1,   0,   15,  '[', 'z', 'o', 'l',
                       ']', 'p', 's', '_', 'm', 'o', 'r', 'l', 'a', 'n', 't'};
// ID 3 with four bytes of data, in the form that tpemFromInitReq takes: 0, 1, then lowest and
// highest count, both 1.
const Bytes kEOffer = {0, 3, 0, 4, 0, 1, 1, 1};
const Bytes kCOffer = {0, 3, 0, 0};
Bytes list(std::initializer_list<Bytes> entries) {
    // A single byte counts the entries, so a list can hold at most 255.
    Bytes b = {static_cast<uint8_t>(entries.size())};
    for (const auto& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}
} // namespace

TEST(TpipKeyExchange, DispatcherOrderRules) {
    {
        Dispatch d;
        EXPECT_EQ(d.send(exchRequest(8)), 0); // type 10 with no type 9 before it
        EXPECT_EQ(d.ep.tpErrCode, TPIPerrCode::ORDER);
    }
    {
        Dispatch d;
        ASSERT_EQ(d.send(offers({list({kXOffer}), list({kEOffer}), list({kCOffer})})), 1);
        EXPECT_EQ(d.ep.tpeExchangeStarted, 1);
        TPIPchaseSHS late;
        // An ID not yet registered, so the refusal comes from the running exchange and not from a
        // duplicate.
        late.tpcmID = 8;
        EXPECT_EQ(d.ep.tpeChaseMethod(&late), 0); // no registration during an exchange
        EXPECT_EQ(d.ep.tpErrCode, TPIPerrCode::ORDER);
        ASSERT_EQ(d.send(exchRequest(8)), 1);
        EXPECT_NE(d.ep.tpeActiveEncryptP, nullptr);
        EXPECT_EQ(d.send(exchRequest(8)), 0); // the second type 10 needs its own type 9
        EXPECT_EQ(d.ep.tpErrCode, TPIPerrCode::ORDER);
    }
    {
        Dispatch d;
        EXPECT_EQ(d.send({11, 0}), 0);
        EXPECT_EQ(d.ep.tpErrCode, TPIPerrCode::CORRUPT);
    }
}

TEST(TpipKeyExchange, InitRequestChoices) {
    const Bytes unknownX = {0, 7, 0, 2, 1, 2};
    const Bytes badE = {0, 3, 0, 4, 0, 1, 3, 2}; // reversed counts: refused
    // Claims nine bytes of data but brings none. In the chase list, which comes last, it does no
    // harm once an earlier entry is accepted. In the encryption list it has to be stepped over to
    // reach the chase list, and only five bytes follow, hence EOM.
    const Bytes truncatedC = {0, 3, 0, 9};
    struct {
        const char* name;
        Bytes body;
        int result;
        TPIPerrCode code;
    } cases[] = {
        {"plain offers", offers({list({kXOffer}), list({kEOffer}), list({kCOffer})}), 1, TPIPerrCode::NONE},
        {"unknown exchange only", offers({list({unknownX}), list({kEOffer}), list({kCOffer})}), 0,
         TPIPerrCode::UNSUP},
        {"DES refused then accepted", offers({list({kXOffer}), list({badE, kEOffer}), list({kCOffer})}), 1,
         TPIPerrCode::NONE},
        {"malformed chase after an accepted one",
         offers({list({kXOffer}), list({kEOffer}), list({kCOffer, truncatedC})}), 1, TPIPerrCode::NONE},
        {"malformed encryption entry after an accepted one",
         offers({list({kXOffer}), list({kEOffer, truncatedC}), list({kCOffer})}), 0, TPIPerrCode::EOM},
        {"offer runs past the end", offers({list({{0, 1, 0, 40, 1}})}), 0, TPIPerrCode::EOM},
        {"no lists", {9, 0}, 0, TPIPerrCode::EOM},
    };
    for (const auto& c : cases) {
        Dispatch d;
        EXPECT_EQ(d.send(c.body), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(d.ep.tpErrCode, c.code) << c.name;
            // A refused request must leave no trace: no exchange counts as started, so methods can
            // still be registered, and nothing is sent.
            EXPECT_EQ(d.ep.tpeExchangeStarted, 0) << c.name;
            EXPECT_TRUE(d.ep.out.empty()) << c.name;
        } else {
            const Bytes want = {9, 1, 0, 1, 0, 0, 0, 3, 0, 3, 0, 1, 1, 0, 3, 0, 0};
            auto cl = d.ep.client();
            Bytes got;
            ASSERT_TRUE(cl.recvMessage(1, got)) << c.name;
            EXPECT_EQ(got, want) << c.name;
        }
    }
}

TEST(TpipKeyExchange, ExchangeResponseGoesOutUnderTheOldMethods) {
    Dispatch d;
    ASSERT_EQ(d.send(offers({list({kXOffer}), list({kEOffer}), list({kCOffer})})), 1);
    // Encryption is allowed from here on, so a reply sent after the switch to the new methods
    // would come out encrypted.
    d.ep.tpeEncryptAllowed = 1;
    // The reply to the first message is already in the output, so the exchange response starts at
    // this offset.
    size_t before = d.ep.out.size();
    ASSERT_EQ(d.send(exchRequest(8)), 1);
    ASSERT_GT(d.ep.out.size(), before + 4);
    EXPECT_EQ(std::string(d.ep.out.begin() + static_cast<long>(before),
                          d.ep.out.begin() + static_cast<long>(before) + 4),
              "TPPa");
    // 38 bytes of exchange data: nonce, N = 16, 16 encrypted bytes.
    auto cl = d.ep.client();
    Bytes init, resp;
    ASSERT_TRUE(cl.recvMessage(1, init));
    // This client was given no key, so being able to read the response shows that it went out in
    // the clear.
    ASSERT_TRUE(cl.recvMessage(1, resp));
    ASSERT_EQ(resp.size(), 4u + 38);
    EXPECT_EQ(resp[2], 0);
    EXPECT_EQ(resp[3], 38);
    EXPECT_EQ(resp[4 + 20], 0);
    EXPECT_EQ(resp[4 + 21], 16);
}
