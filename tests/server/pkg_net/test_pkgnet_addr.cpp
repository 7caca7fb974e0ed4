// Package-address text and IP addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "pkgnet.h"
#include "pkgnetip.h"
#include "support/InOrder.h"

namespace {

// While one of these lives, the package's debug lines go to os. The pointer is static, so there is
// one target for the whole process: a nested capture would take it over and leave it null at its
// end, not pointing at the outer one. The destructor body runs before os is destroyed, so the
// pointer never refers to a dead stream.
struct DebugCapture {
    std::ostringstream os;
    DebugCapture() { PKGNETbNetPack::pnDebugP = &os; }
    ~DebugCapture() { PKGNETbNetPack::pnDebugP = nullptr; }
};

// Reads level 0, the host, as four bytes in network order and writes them dotted. A missing
// address or a wrong length gives "?", which matches no expected host, so the test reports a
// mismatch instead of crashing.
std::string hostOf(PKGNETbAddress* a) {
    unsigned int len = 0;
    const void* raw = a->pnaRawAddr(0, &len);
    if (raw == nullptr || len != 4)
        return "?";
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, raw, buf, sizeof buf);
    return buf;
}

// Reads level 1, the port, as two bytes with the high one first, whatever the host's byte order:
// 0x1B, 0x58 is 27 * 256 + 88 = 7000. On failure it gives -1, which cannot be a port.
int portOf(PKGNETbAddress* a) {
    unsigned int len = 0;
    const void* raw = a->pnaRawAddr(1, &len);
    if (raw == nullptr || len != 2)
        return -1;
    const unsigned char* b = static_cast<const unsigned char*>(raw);
    return b[0] * 256 + b[1];
}

TEST(PackageAddress, GoodTexts) {
    struct Case {
        const char* text;
        PKGNETaddrType type;
        const char* host;
        int port;
    } cases[] = {
        {"IP_TCP'127.0.0.1'7000'", 1, "127.0.0.1", 7000},
        {"IP_TCP:127.0.0.1:7000:", 1, "127.0.0.1", 7000},
        {"IP_UDP'''", 2, "0.0.0.0", 0},
        {"IP_UDP''8000'", 2, "0.0.0.0", 8000},
        {"IP_TCP'127.0.0.1'1'extra'", 1, "127.0.0.1", 1}, // the rest is ignored
        {"IP_TCP'10.1'0x1F40'", 1, "10.0.0.1", 8000},
        {"IP_TCP'1.2.3.4'010'trailing junk", 1, "1.2.3.4", 8},
        {"IP_TCP'255.255.255.255'65535'", 1, "255.255.255.255", 65535},
        {"IP_TCP|0.0.0.0|1|", 1, "0.0.0.0", 1},
    };
    // Each case gets its own control object, so the error text in a failure message cannot stem
    // from an earlier case.
    for (const Case& c : cases) {
        PKGNETpkgControl pc;
        PKGNETbAddress* a = pc.pnpcNewAddr(c.text);
        ASSERT_NE(a, nullptr) << c.text << " " << pc.pnErrString();
        EXPECT_EQ(a->pnaAddrType, c.type) << c.text;
        EXPECT_EQ(hostOf(a), c.host) << c.text;
        EXPECT_EQ(portOf(a), c.port) << c.text;
        // The returned address belongs to the caller and has to be deleted.
        delete a;
    }
}

// The codes show the order of the checks: first the '_' separator, then family and variant (case
// matters), then the quote, then the sub-addresses. So "KWEL_MSG" gives BAD_TYPE though it has no
// quote either, while "IP_TCP" passes the type check and gives NO_DECODE. The port cases cover one
// past the maximum, a trailing blank, a sign and a letter.
TEST(PackageAddress, BadTexts) {
    struct Case {
        const char* text;
        PKGNETerrCode code;
    } cases[] = {
        {"IP-TCP'x'1'", PKGNETerrCode::NO_DECODE},       // no underscore
        {"IP_TCP", PKGNETerrCode::NO_DECODE},            // no quote character
        {"IP_TCP'h'1", PKGNETerrCode::NO_DECODE},        // last quote missing
        {"IP_TCP'127.0.0.1", PKGNETerrCode::NO_DECODE},  // first quote missing
        {"IP_TCP'", PKGNETerrCode::BAD_PARAM},           // no sub-address
        {"IP_TCP'127.0.0.1'", PKGNETerrCode::NO_DECODE}, // IP needs two
        {"ip_TCP'h'1'", PKGNETerrCode::BAD_TYPE},
        {"IP_tcp'h'1'", PKGNETerrCode::BAD_TYPE},
        {"IP_udp'h'1'", PKGNETerrCode::BAD_TYPE},
        {"KWEL_MSG:::", PKGNETerrCode::BAD_TYPE},
        {"KWEL_MSG", PKGNETerrCode::BAD_TYPE}, // family checked before the quote
        {"_'a'b'", PKGNETerrCode::BAD_TYPE},
        {"", PKGNETerrCode::NO_DECODE},
        {"IP_TCP'1.2.3.4'65536'", PKGNETerrCode::NO_DECODE},
        {"IP_TCP'1.2.3.4'80 '", PKGNETerrCode::NO_DECODE},
        {"IP_TCP'1.2.3.4'-1'", PKGNETerrCode::NO_DECODE},
        {"IP_TCP'1.2.3.4'x'", PKGNETerrCode::NO_DECODE},
    };
    for (const Case& c : cases) {
        PKGNETpkgControl pc;
        EXPECT_EQ(pc.pnpcNewAddr(c.text), nullptr) << c.text;
        EXPECT_EQ(pc.pnErrCode, c.code) << c.text << " gave " << pc.pnErrString();
    }
    // A null text is a bad parameter, unlike the empty text above, which is decoded and fails.
    PKGNETpkgControl pc;
    EXPECT_EQ(pc.pnpcNewAddr(nullptr), nullptr);
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::BAD_PARAM);
}

// A backquote makes the quote character after it part of the sub-address and is itself dropped:
// a`'b'1' splits into a'b and 1.
TEST(PackageAddress, BackquoteKeepsTheQuote) {
    // With host-name translation off the host "a'b" fails as a name, but the
    // debug lines show how the sub-addresses were split.
    DebugCapture dbg;
    // The options are static and shared by all tests. With 1 name translation is off, with 3 it is
    // on, which other tests rely on, so 3 is put back straight after the call.
    PKGNETbNetPack::pnPkgOptions = 1;
    PKGNETpkgControl pc;
    EXPECT_EQ(pc.pnpcNewAddr("IP_TCP'a`'b'1'"), nullptr);
    PKGNETbNetPack::pnPkgOptions = 3;
    const std::string log = dbg.os.str();
    EXPECT_NE(log.find("[NET] ...sub-addr 'a'b'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[NET] ...sub-addr '1'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[NET] ...host name translation disabled\n"), std::string::npos);
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::NO_DECODE);
}

TEST(PackageAddress, ParserDebugLines) {
    DebugCapture dbg;
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP'127.0.0.1'7000'");
    ASSERT_NE(a, nullptr);
    const std::string log = dbg.os.str();
    // One good text is followed from parsing to the stored address. The last entry is only the
    // start of its line, so what comes after it is not checked.
    const char* expected[] = {
        "[NET] Translate package address: 'IP_TCP'127.0.0.1'7000''\n",
        "[NET] ...create new address instance\n",
        "[NET] Create new address instance for IP_TCP\n",
        "[NET] ...2 sub-addresses (max) are used\n",
        "[NET] ...decoding using quote '''\n",
        "[NET] ...sub-addr '127.0.0.1'\n",
        "[NET] ...sub-addr '7000'\n",
        "[NET] Total sub-address count 2\n",
        "[NET] ...set address\n",
        "[NET] ...address now set, family 2, addr 127.0.0.1, port 7000\n",
        "[NET] ...address was set into ",
    };
    ASSERT_TRUE(AppearInOrder(log, expected));
    delete a;

    // Swapping with a temporary empties the captured text but keeps the same stream object, so
    // pnDebugP stays valid. Each search below then sees only the lines of the call just before it.
    std::ostringstream().swap(dbg.os);
    EXPECT_EQ(pc.pnpcNewAddr("IP_TCP'"), nullptr);
    EXPECT_NE(dbg.os.str().find("[NET] ...sub-address count limits are 0 and 2\n"), std::string::npos);
    std::ostringstream().swap(dbg.os);
    EXPECT_EQ(pc.pnpcNewAddr("IPTCP"), nullptr);
    EXPECT_NE(dbg.os.str().find("[NET] ...missing '_' separator\n"), std::string::npos);
    std::ostringstream().swap(dbg.os);
    EXPECT_EQ(pc.pnpcNewAddr("IP_TCP"), nullptr);
    EXPECT_NE(dbg.os.str().find("[NET] ...no quote character?\n"), std::string::npos);
    std::ostringstream().swap(dbg.os);
    EXPECT_EQ(pc.pnpcNewAddr("IP_TCP'h'1"), nullptr);
    EXPECT_NE(dbg.os.str().find("[NET] ...no final quote?\n"), std::string::npos);
    std::ostringstream().swap(dbg.os);
    // The family IP is known here but the variant X is not, and the error text appears in the
    // debug line too.
    EXPECT_EQ(pc.pnpcNewAddr("IP_X'h'1'"), nullptr);
    EXPECT_NE(dbg.os.str().find("[NET] ...can't create, [BAD_TYPE: unsupported type]\n"), std::string::npos);
}

TEST(PackageAddress, LongTextHasNoFixedLimit) {
    // A controller may send up to 64 KiB of text.
    std::string host(60000, '1');
    std::string text = "IP_TCP'" + host + "'1'";
    PKGNETbNetPack::pnPkgOptions = 1; // no look-up of the odd host
    PKGNETpkgControl pc;
    EXPECT_EQ(pc.pnpcNewAddr(text.c_str()), nullptr);
    PKGNETbNetPack::pnPkgOptions = 3;
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::NO_DECODE);

    // The port text alone is longer than 64 KiB. Its value counts, not its length: the leading
    // zeros make it octal and the sum is still 7.
    std::string longPort = "IP_TCP'127.0.0.1'" + std::string(70000, '0') + "7'";
    PKGNETbAddress* a = pc.pnpcNewAddr(longPort.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(portOf(a), 7); // octal 0...07
    delete a;
}

// The text is rebuilt from the stored address, not copied from the input: it uses ' as the quote
// even when the input used a colon. Level 0 gives host and port; level 1 leaves the port empty.
TEST(PackageAddress, WrittenBack) {
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP:127.0.0.1:7000:");
    ASSERT_NE(a, nullptr);
    const char* t0 = a->pnaPkgAddr(0);
    ASSERT_NE(t0, nullptr);
    EXPECT_STREQ(t0, "IP_TCP'127.0.0.1'7000'");
    EXPECT_EQ(a->pnaPkgAddr(0), t0); // kept text
    const char* t1 = a->pnaPkgAddr(1);
    EXPECT_STREQ(t1, "IP_TCP'127.0.0.1''");
    EXPECT_STREQ(t0, "IP_TCP'127.0.0.1'7000'");  // earlier text stays valid
    EXPECT_EQ(PKGNETbNetPack::pnPkgOptions, 3u); // options restored
    delete a;

    // Empty sub-addresses come back as the explicit values they stand for.
    PKGNETbAddress* u = pc.pnpcNewAddr("IP_UDP'''");
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->pnaPkgAddr(0), "IP_UDP'0.0.0.0'0'");
    delete u;

    // The host is always written dotted, even with translation on.
    PKGNETbAddress* l = pc.pnpcNewAddr("IP_TCP'127.0.0.1'1'");
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->pnaPkgAddr(0), "IP_TCP'127.0.0.1'1'");
    delete l;
}

// An address can be made by family and variant name or by type number, 1 for TCP and 2 for UDP. An
// unknown name or number gives null, with the reason left in the factory's own pnErrCode.
TEST(IpAddress, FactoryByTypeAndName) {
    PKGNETapiControl api;
    PKGNETbAddress* t = api.pnacNewInstance("IP", "UDP");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pnaAddrType, 2);
    // The cast is not checked at run time; it relies on the IP family creating this class. 17 is
    // the IP protocol number of UDP, not the package type 2.
    EXPECT_EQ(static_cast<PKGNETipAddrSOCK*>(t)->sockProtocol, 17);
    EXPECT_STREQ(t->pnaFamily(), "IP");
    EXPECT_STREQ(t->pnaVariant(), "UDP");
    EXPECT_EQ(t->pnaLevels(), 2u);
    delete t;
    EXPECT_EQ(api.pnacNewInstance("IP", "udp"), nullptr);
    EXPECT_EQ(api.pnErrCode, PKGNETerrCode::BAD_TYPE);
    EXPECT_EQ(api.pnacNewInstance(3), nullptr);
    EXPECT_EQ(api.pnErrCode, PKGNETerrCode::BAD_TYPE);
    // protoName takes IP protocol numbers, so 1, which is the package type of TCP, is unknown to
    // it.
    EXPECT_STREQ(protoName(6), "TCP");
    EXPECT_STREQ(protoName(17), "UDP");
    EXPECT_STREQ(protoName(1), "?");
}

// Null and empty texts both mean the default value. The localhost case needs name translation on
// and a machine that resolves this name to 127.0.0.1.
TEST(IpAddress, SetFromTexts) {
    struct Case {
        const char* host;
        const char* port;
        bool ok;
        const char* dotted;
        int portValue;
    } cases[] = {
        {"", "", true, "0.0.0.0", 0},
        {nullptr, nullptr, true, "0.0.0.0", 0},
        {"", "8000", true, "0.0.0.0", 8000},
        {"127.0.0.1", "65535", true, "127.0.0.1", 65535},
        {"127.0.0.1", "65536", false, nullptr, 0},
        {"127.0.0.1", "0x1F40", true, "127.0.0.1", 8000},
        {"127.0.0.1", "010", true, "127.0.0.1", 8},
        {"127.0.0.1", "80 ", false, nullptr, 0},
        {"127.0.0.1", "-1", false, nullptr, 0},
        {"255.255.255.255", "1", true, "255.255.255.255", 1},
        {"10.1", "1", true, "10.0.0.1", 1},
        {"0x7f.1", "1", true, "127.0.0.1", 1},
        {"localhost", "1", true, "127.0.0.1", 1},
    };
    for (const Case& c : cases) {
        PKGNETapiControl api;
        PKGNETbAddress* a = api.pnacNewInstance(1);
        // pnaSetAddr takes an array of plain char pointers, hence the casts. The texts are
        // literals, so they must not be written to.
        char* subs[2] = {const_cast<char*>(c.host), const_cast<char*>(c.port)};
        int r = a->pnaSetAddr(subs, 2);
        EXPECT_EQ(r, c.ok ? 1 : 0) << (c.host ? c.host : "(null)") << " " << (c.port ? c.port : "");
        // EXPECT_EQ does not stop the test, so the address is read back only if the set really
        // succeeded.
        if (c.ok && r) {
            EXPECT_EQ(hostOf(a), c.dotted);
            EXPECT_EQ(portOf(a), c.portValue);
        } else if (!c.ok) {
            EXPECT_EQ(a->pnErrCode, PKGNETerrCode::NO_DECODE);
        }
        delete a;
    }
}

// Three failures on one instance, each leaving its own code: a look-up that finds nothing gives
// NO_HOST, while too few sub-addresses, or a name with translation off, give NO_DECODE.
TEST(IpAddress, NamesAndTranslation) {
    PKGNETapiControl api;
    PKGNETbAddress* a = api.pnacNewInstance(1);
    char* blank[2] = {const_cast<char*>("no such host"), const_cast<char*>("1")};
    EXPECT_EQ(a->pnaSetAddr(blank, 2), 0);
    EXPECT_EQ(a->pnErrCode, PKGNETerrCode::NO_HOST);
    char* one[1] = {const_cast<char*>("1.2.3.4")};
    EXPECT_EQ(a->pnaSetAddr(one, 1), 0);
    EXPECT_EQ(a->pnErrCode, PKGNETerrCode::NO_DECODE);

    // The capture starts only here, so the log holds just the third attempt.
    DebugCapture dbg;
    PKGNETbNetPack::pnPkgOptions = 1;
    char* name[2] = {const_cast<char*>("localhost"), const_cast<char*>("1")};
    EXPECT_EQ(a->pnaSetAddr(name, 2), 0);
    PKGNETbNetPack::pnPkgOptions = 3;
    EXPECT_EQ(a->pnErrCode, PKGNETerrCode::NO_DECODE);
    EXPECT_NE(dbg.os.str().find("[NET] ...not a valid address, try name?\n[NET] ...host name "
                                "translation disabled\n"),
              std::string::npos);
    delete a;
}

// Which host texts count as numeric: the dotted parser's accepted forms,
// plus the exact text of the broadcast address (the parser's failure value).
// Texts that only parse to the broadcast value are not numeric, so with name
// translation off they fail before any look-up.
TEST(IpAddress, NumericHostRule) {
    // In "255.255.255.0377" the last part is octal 377 = 255, so it parses to the broadcast value
    // but is not the exact text and is refused. 0177 is octal for 127, which clashes with nothing
    // and is accepted.
    struct Case {
        const char* host;
        bool numeric;
        const char* dotted;
    } cases[] = {
        {"255.255.255.255", true, "255.255.255.255"},
        {"0xffffffff", false, nullptr},
        {"4294967295", false, nullptr},
        {"255.255.255.0377", false, nullptr},
        {"127.1", true, "127.0.0.1"},
        {"0177.0.0.1", true, "127.0.0.1"},
        {"1.2.3.4 x", false, nullptr},
        {"1.2.3.4.5", false, nullptr},
    };
    for (const Case& c : cases) {
        DebugCapture dbg;
        PKGNETbNetPack::pnPkgOptions = 1;
        PKGNETapiControl api;
        PKGNETbAddress* a = api.pnacNewInstance(1);
        char* subs[2] = {const_cast<char*>(c.host), const_cast<char*>("1")};
        const int r = a->pnaSetAddr(subs, 2);
        PKGNETbNetPack::pnPkgOptions = 3;
        const std::string log = dbg.os.str();
        EXPECT_EQ(r, c.numeric ? 1 : 0) << c.host;
        if (c.numeric) {
            EXPECT_EQ(hostOf(a), c.dotted) << c.host;
            EXPECT_EQ(log.find("try name?"), std::string::npos) << c.host << "\n" << log;
        } else {
            EXPECT_EQ(a->pnErrCode, PKGNETerrCode::NO_DECODE) << c.host;
            EXPECT_NE(log.find("[NET] ...not a valid address, try name?\n"
                               "[NET] ...host name translation disabled\n"),
                      std::string::npos)
                << c.host << "\n"
                << log;
        }
        delete a;
    }
}

// A host name is looked up after the line "...decode as a host name ".
TEST(IpAddress, NameLookUpLines) {
    DebugCapture dbg;
    PKGNETapiControl api;
    PKGNETbAddress* a = api.pnacNewInstance(1);
    char* subs[2] = {const_cast<char*>("localhost"), const_cast<char*>("7")};
    ASSERT_EQ(a->pnaSetAddr(subs, 2), 1);
    EXPECT_EQ(hostOf(a), "127.0.0.1");
    // The literals join into one search text, so these five lines must follow each other directly,
    // with nothing in between.
    EXPECT_NE(dbg.os.str().find("[NET] ...decode 'localhost' as a host address\n"
                                "[NET] ...not a valid address, try name?\n"
                                "[NET] ...decode as a host name \n"
                                "[NET] ...decode '7' as a port number\n"
                                "[NET] ...address now set, family 2, addr 127.0.0.1, port 7\n"),
              std::string::npos)
        << dbg.os.str();
    delete a;
}

TEST(IpAddress, FailedSetKeepsTheAddress) {
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP'10.0.0.1'5'");
    ASSERT_NE(a, nullptr);
    char* bad[2] = {const_cast<char*>("1.2.3.4"), const_cast<char*>("99999")};
    EXPECT_EQ(a->pnaSetAddr(bad, 2), 0);
    EXPECT_EQ(hostOf(a), "10.0.0.1");
    EXPECT_EQ(portOf(a), 5);
    delete a;
}

// Raw sub-addresses are in network byte order and come with their sizes, which for IP must be 4
// and 2.
TEST(IpAddress, ByteArrays) {
    unsigned char host[4] = {10, 1, 2, 3};
    unsigned char port[2] = {0x1B, 0x58}; // 7000
    void* subs[2] = {host, port};
    unsigned int sizes[2] = {4, 2};
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr(2, subs, sizes, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(hostOf(a), "10.1.2.3");
    EXPECT_EQ(portOf(a), 7000);
    unsigned int len = 0;
    EXPECT_EQ(std::memcmp(a->pnaRawAddr(0, &len), host, 4), 0);
    EXPECT_EQ(len, 4u);
    // Levels 0 and 1 exist. Past them the raw call reports BAD_PARAM but the text call BAD_LEVEL.
    EXPECT_EQ(a->pnaRawAddr(2, &len), nullptr);
    EXPECT_EQ(a->pnErrCode, PKGNETerrCode::BAD_PARAM);
    EXPECT_EQ(a->pnaCharAddr(2), nullptr);
    EXPECT_EQ(a->pnErrCode, PKGNETerrCode::BAD_LEVEL);
    delete a;

    // The host array holds only 4 bytes, so a size of 16 has to be refused before anything is
    // copied.
    unsigned int bad[2] = {16, 2};
    EXPECT_EQ(pc.pnpcNewAddr(1, subs, bad, 2), nullptr);
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::BAD_PARAM);
    // One sub-address is too few here as well, but bytes give BAD_PARAM where texts give
    // NO_DECODE.
    EXPECT_EQ(pc.pnpcNewAddr(1, subs, sizes, 1), nullptr);
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::BAD_PARAM);
    EXPECT_EQ(pc.pnpcNewAddr(9, subs, sizes, 2), nullptr);
    EXPECT_EQ(pc.pnErrCode, PKGNETerrCode::BAD_TYPE);

    // Without a size array the overload for texts is chosen, and the same type number 1 makes a
    // TCP address.
    char* texts[2] = {const_cast<char*>("1.2.3.4"), const_cast<char*>("9")};
    PKGNETbAddress* t = pc.pnpcNewAddr(1, texts, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->pnaPkgAddr(0), "IP_TCP'1.2.3.4'9'");
    delete t;
}

// The options count at the time of the call, not when the address was made: the same instance
// gives a name first and the dotted text after the switch. The name depends on the machine, so it
// only has to be non-empty.
TEST(IpAddress, CharAddrFollowsTranslation) {
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP'127.0.0.1'80'");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->pnaCharAddr(1), "80");
    const char* named = a->pnaCharAddr(0); // translation on: the host's name
    ASSERT_NE(named, nullptr);
    EXPECT_STRNE(named, "");
    PKGNETbNetPack::pnPkgOptions = 1;
    EXPECT_STREQ(a->pnaCharAddr(0), "127.0.0.1");
    PKGNETbNetPack::pnPkgOptions = 3;
    delete a;
}

// Equality goes by type, host and port, not by the text they came from: 0x50 is 80, so a and b are
// equal despite their different quotes. A different variant or port makes them unequal.
TEST(IpAddress, Equality) {
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr("IP_TCP'127.0.0.1'80'");
    PKGNETbAddress* b = pc.pnpcNewAddr("IP_TCP:127.0.0.1:0x50:");
    PKGNETbAddress* c = pc.pnpcNewAddr("IP_UDP'127.0.0.1'80'");
    PKGNETbAddress* d = pc.pnpcNewAddr("IP_TCP'127.0.0.1'81'");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a == *b, 1);
    EXPECT_EQ(*a == *a, 1);
    EXPECT_EQ(*a == *c, 0);
    EXPECT_EQ(*a == *d, 0);
    delete a;
    delete b;
    delete c;
    delete d;
}

// With translation on, a label in brackets follows the host, here for three special addresses.
// With option 1 there is none.
TEST(IpAddress, Printing) {
    struct Case {
        const char* text;
        unsigned int options;
        const char* printed;
    } cases[] = {
        {"IP_TCP'0.0.0.0'0'", 3, "[IP 0.0.0.0 (\"generic\") TCP 0]"},
        {"IP_UDP'127.0.0.1'53'", 3, "[IP 127.0.0.1 (\"loopback\") UDP 53]"},
        {"IP_TCP'255.255.255.255'1'", 3, "[IP 255.255.255.255 (\"broadcast\") TCP 1]"},
        {"IP_TCP'10.1.2.3'7000'", 1, "[IP 10.1.2.3 TCP 7000]"},
    };
    for (const Case& c : cases) {
        PKGNETpkgControl pc;
        PKGNETbAddress* a = pc.pnpcNewAddr(c.text);
        ASSERT_NE(a, nullptr) << c.text;
        // Set only after the address exists, so the option affects the printing and not the
        // parsing.
        PKGNETbNetPack::pnPkgOptions = c.options;
        std::ostringstream os;
        a->pnaPrint(&os);
        PKGNETbNetPack::pnPkgOptions = 3;
        EXPECT_EQ(os.str(), c.printed);
        delete a;
    }
    // A family other than AF_INET prints only its number; host, port and the protocol 6 passed in
    // are left out.
    struct sockaddr_in other;
    std::memset(&other, 0, sizeof other);
    other.sin_family = 1;
    std::ostringstream os;
    printIPAddr(&os, &other, 6);
    EXPECT_EQ(os.str(), "[1 != IP]");
}

} // namespace
