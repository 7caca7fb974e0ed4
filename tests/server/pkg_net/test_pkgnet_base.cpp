// Error texts, the base printing of an endpoint and fresh objects.
#include <gtest/gtest.h>

#include <sstream>

#include "pkgnet.h"
#include "pkgnetip.h"
#include "support/NullNetEndpoint.h"

namespace {

// The rows run through codes 0 to 19, then take 20, the first number past them, and the largest
// 32-bit value. Both of those must come back as UNKNOWN with the number in unsigned decimal, so a
// new code has to take over the row for 20.
TEST(PkgNetErrors, EveryCodeHasItsText) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "[NONE: (no error)]"},
        {1, "[SYSTEM: untranslated system error]"},
        {2, "[WOULD_BLOCK: call would have blocked]"},
        {3, "[MISMATCH: address type mismatch]"},
        {4, "[BAD_TYPE: unsupported type]"},
        {5, "[NO_DECODE: unable to decode an address]"},
        {6, "[NO_HOST: unable to locate host/address translation]"},
        {7, "[UNAVAIL: function is unavailable]"},
        {8, "[BAD_PARAM: invalid parameter]"},
        {9, "[NOT_IMPL: not implemented]"},
        {10, "[BAD LEVEL: invalid sub-address level]"},
        {11, "[BAD_ADDR: can't use specified address]"},
        {12, "[NET_DOWN: network is down or unusable]"},
        {13, "[HOST_DOWN: host is down or unreachable]"},
        {14, "[CONN_DROP: connection was dropped]"},
        {15, "[REFUSED: connection was refused]"},
        {16, "[CHG_BLOCK: can't change blocking]"},
        {17, "[ORDER: function mis-ordered]"},
        {18, "[PN_ERR: PKGNET mismatch or other fault]"},
        {19, "[TIMEOUT: task took too long]"},
        {20, "[UNKNOWN: 20]"},
        {0xFFFFFFFFu, "[UNKNOWN: 4294967295]"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(PKGNETbNetPack::pnErrString(static_cast<PKGNETerrCode>(c.code)), c.text) << c.code;
    }
    // The table goes by number alone; these two lines tie enumerator names to their numbers.
    EXPECT_EQ(static_cast<uint32_t>(PKGNETerrCode::BAD_LEVEL), 10u);
    EXPECT_EQ(static_cast<uint32_t>(PKGNETerrCode::ORDER), 17u);
}

// The caller owns both the address and the endpoint made from it, and deletes each of them.
TEST(PkgNetErrors, NewObjectsStartWithoutError) {
    PKGNETapiControl api;
    PKGNETbAddress* a = api.pnacNewInstance(PKGNET_ADDR_IP_TCP);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->pnErrString(), "[NONE: (no error)]");
    PKGNETbEndpoint* ep = a->pnaNewEndpoint();
    ASSERT_NE(ep, nullptr);
    EXPECT_STREQ(ep->pnErrString(), "[NONE: (no error)]");
    delete ep;
    delete a;
}

// Both statics belong to the whole process, so a test that changes one must put it back, or this
// result would depend on the order of the tests.
TEST(PkgNetStatics, InitialValues) {
    EXPECT_EQ(PKGNETbNetPack::pnPkgOptions, 3u);
    EXPECT_EQ(PKGNETbNetPack::pnDebugP, nullptr);
}

// A minimal endpoint to reach the base printing alone.
using PrintOnly = NullNetEndpoint;

TEST(PkgNetPrint, BaseLines) {
    PrintOnly ep;
    std::ostringstream os;
    ep.pnepPrint(&os);
    EXPECT_EQ(os.str(), "\taddress type: 1, pending: 0\n\tconditions:");

    // The names appear in the printer's fixed order, whatever order the flags are combined in, and
    // the text ends without a newline.
    ep.pnepConditions = PKGNET_COND_COTS | PKGNET_COND_OPEN | PKGNET_COND_CONNECTED | PKGNET_COND_RELIABLE |
                        PKGNET_COND_INTACT;
    ep.pnepPending = 1;
    std::ostringstream os2;
    ep.pnepPrint(&os2);
    EXPECT_EQ(os2.str(), "\taddress type: 1, pending: 1\n\tconditions: COTS OPEN CONNECTED RELIABLE INTACT");

    // 0xFF sets the low eight bits, which brings out all eight names, REMOTE, KEEP-ALIVE and
    // PACKET now among them.
    ep.pnepConditions = 0xFF;
    // A negative type shows that the number is printed as signed.
    ep.pnepAddrType = -3;
    std::ostringstream os3;
    ep.pnepPrint(&os3);
    EXPECT_EQ(os3.str(), "\taddress type: -3, pending: 1\n\tconditions: COTS OPEN CONNECTED REMOTE "
                         "KEEP-ALIVE RELIABLE INTACT PACKET");
    ep.pnepPrint(nullptr); // no stream: nothing happens
}

} // namespace
