// The session request on the core service: the reply bytes and every
// refusal with the code it sends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TPIPparcel.h"
#include "TPIPservice.h"
#include "tpip_memendpoint.h"

using tpiptest::Bytes;
using tpiptest::Client;

namespace {
// Feeds one session request at a time to the endpoint's core service and checks the reply bytes,
// the local error code and the state left in the application service. Requests come from the test
// client's builder, some of them damaged afterwards, and are wrapped as a single START and END
// parcel. An accepted request takes its service ID from the process-wide tppNextServiceID, so
// tests that depend on that number set it first.
Bytes asMessage(const Bytes& body) {
    return clearParcel(1, TPI_F_START | TPI_F_END, body);
}

// The error reply as the server must send it: type 1, the code, empty text
// and data, in one clear parcel of the core service.
Bytes errorReply(uint8_t code) {
    // Rest length 0x0C is 12: 6 fixed bytes and a 6-byte body, made of the type, the code and two
    // 16-bit zero lengths.
    return {'T',  'P',  'P',  'a',  0x00, 0x0C, 0x01, 0x00, 0x00,
            0x00, 0x00, 0x03, 0x01, code, 0x00, 0x00, 0x00, 0x00};
}
} // namespace

TEST(TpipSession, WellFormedRequestGetsTheReply) {
    TPIPprocess::tppNextServiceID = 2;
    MemEndpoint ep;
    TPIPservice app("[zol]ps_morlant", 1, 1);
    ep.feed(asMessage(Client::sessionRequest("[zol]ps_morlant")));
    ASSERT_EQ(ep.tpeCoreWaitForSession(&app), 1);
    // Rest length 0x11 is 17, the 6 fixed bytes plus an 11-byte body. The 0x02 in the body is the
    // assigned service ID, which is why the counter is set to 2 above.
    const Bytes want = {'T',  'P',  'P',  'a',  0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03,
                        0x01, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(ep.out, want);
    EXPECT_EQ(app.tpsServiceID, 2);
    EXPECT_EQ(app.tpsEnabledVersion, 1);
    EXPECT_EQ(app.tpsEndpointP, &ep);
}

TEST(TpipSession, WideRangesStillChooseVersionOne) {
    TPIPprocess::tppNextServiceID = 2;
    MemEndpoint ep;
    TPIPservice app("svc", 1, 1);
    // Both requested ranges are 1 to 3 while the service offers 1 to 1, so version 1 is the only
    // one in common.
    ep.feed(asMessage(Client::sessionRequest("svc", 1, 3, 1, 3)));
    ASSERT_EQ(ep.tpeCoreWaitForSession(&app), 1);
    EXPECT_EQ(app.tpsEnabledVersion, 1);
}

TEST(TpipSession, Refusals) {
    Bytes truncatedName = Client::sessionRequest("[zol]ps_morlant");
    // Keeps the 9 bytes ahead of the name and 5 of its 15 characters, so the name's length
    // promises more than the message holds.
    truncatedName.resize(9 + 5);
    Bytes addr4 = Client::sessionRequest("[zol]ps_morlant");
    // The address size ends the request, so its last byte becomes 4 and four bytes are appended to
    // match. The request stays complete, and the refusal is for the size and not for missing data.
    addr4[addr4.size() - 1] = 4;
    addr4.insert(addr4.end(), {1, 2, 3, 4});
    // The explicit length 17 keeps the NUL and the `x` after the 15 characters. A comparison that
    // stopped at the NUL would accept this name.
    Bytes embeddedNul = Client::sessionRequest(std::string("[zol]ps_morlant\0x", 17));
    struct {
        const char* name;
        Bytes body;
        // The code sent to the peer is finer than the local one: versions 2 and 0 send 4 and 3,
        // yet both leave UNSUP in the endpoint.
        uint8_t sent;
        TPIPerrCode code;
    } cases[] = {
        {"message version 2", Client::sessionRequest("[zol]ps_morlant", 1, 1, 1, 1, 2), 4,
         TPIPerrCode::UNSUP},
        {"message version 0", Client::sessionRequest("[zol]ps_morlant", 1, 1, 1, 1, 0), 3,
         TPIPerrCode::UNSUP},
        {"type 9 first", {9, 0, 0, 1}, 8, TPIPerrCode::ORDER},
        {"code 1", {1, 1, 0, 1}, 8, TPIPerrCode::ORDER},
        {"only type and code", {1, 0}, 11, TPIPerrCode::CORRUPT},
        {"stops in the name", truncatedName, 11, TPIPerrCode::CORRUPT},
        {"core range 2 to 3", Client::sessionRequest("[zol]ps_morlant", 2, 3), 7, TPIPerrCode::UNSUP},
        {"service range 2 to 3", Client::sessionRequest("[zol]ps_morlant", 1, 1, 2, 3), 7,
         TPIPerrCode::UNSUP},
        {"reversed core range", Client::sessionRequest("[zol]ps_morlant", 1, 0), 7, TPIPerrCode::UNSUP},
        {"prefix of the name", Client::sessionRequest("[zol]ps_mor"), 7, TPIPerrCode::UNSUP},
        {"name with trailing NUL part", embeddedNul, 7, TPIPerrCode::UNSUP},
        {"remote address size 4", addr4, 7, TPIPerrCode::UNSUP},
    };
    for (const auto& c : cases) {
        MemEndpoint ep;
        TPIPservice app("[zol]ps_morlant", 1, 1);
        ep.feed(asMessage(c.body));
        EXPECT_EQ(ep.tpeCoreWaitForSession(&app), 0) << c.name;
        EXPECT_EQ(ep.tpErrCode, c.code) << c.name;
        EXPECT_EQ(ep.out, errorReply(c.sent)) << c.name;
        // A refused request must leave the service without an ID.
        EXPECT_EQ(app.tpsServiceID, 0) << c.name;
    }
}

TEST(TpipSession, UnreadableRequestSendsNothing) {
    MemEndpoint ep;
    TPIPservice app("[zol]ps_morlant", 1, 1);
    ep.feed({'X', 'X', 'X', 'X', 0, 6, 1, 0, 0, 0, 0, 3});
    EXPECT_EQ(ep.tpeCoreWaitForSession(&app), 0);
    EXPECT_EQ(ep.tpErrCode, TPIPerrCode::UNSUP);
    // Error replies answer requests that could be read as parcels; with an unknown identifier
    // there is no request to answer.
    EXPECT_TRUE(ep.out.empty());
}

TEST(TpipSession, EmptyServiceNameMatchesOnlyEmpty) {
    TPIPprocess::tppNextServiceID = 2;
    MemEndpoint ep;
    TPIPservice app("", 1, 1);
    ep.feed(asMessage(Client::sessionRequest("")));
    EXPECT_EQ(ep.tpeCoreWaitForSession(&app), 1);
}

TEST(TpipSession, TraceLines) {
    TPIPprocess::tppNextServiceID = 2;
    std::ostringstream trace;
    TPIPbPackage::tpDebugP = &trace;
    MemEndpoint ep;
    TPIPservice app("[zol]ps_morlant", 1, 1);
    ep.feed(asMessage(Client::sessionRequest("[zol]ps_morlant")));
    // EXPECT and not ASSERT, so that a failure still reaches the reset below. tpDebugP is static
    // and points at a local stream, which later tests must not write to.
    EXPECT_EQ(ep.tpeCoreWaitForSession(&app), 1);
    TPIPbPackage::tpDebugP = nullptr;
    const char* want[] = {
        "[TPIP] Wait for Session request...\n",
        "[TPIP] Read parcel header...\n[TPIP] ...normal parcel\n"
        "[TPIP] ...read remaining 36 bytes of cleartext parcel\n"
        "[TPIP] ...service ID 1, flags 3\n[TPIP] ...read parcel (30 bytes of msg)\n",
        "[TPIP] ...req 1, resp 0, msg ver 1\n[TPIP] ...req core ver range 1/1\n"
        "[TPIP] ...req svc \"[zol]ps_morlant\"\n[TPIP] ...req svc ver range 1/1\n",
        "[TPIP] ...enabled as new service ID 2, version 1\n",
        "[TPIP] Send message...\n[TPIP] Writing a parcel...\n"
        "[TPIP] Writing 11 raw data bytes in a clear parcel\n[TPIP] ...message sent\n",
    };
    // Each piece is searched for on its own, so other trace lines may stand between them and their
    // order is not checked. In the second piece, 36 remaining bytes are 6 fixed ones plus the
    // 30-byte request.
    for (const char* w : want)
        EXPECT_NE(trace.str().find(w), std::string::npos) << w << "\n" << trace.str();
}
