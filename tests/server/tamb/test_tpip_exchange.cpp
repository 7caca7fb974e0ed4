// The server's key-exchange method, the KekConstant setting's parser and the
// secure session stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PKGLOGdebug.h"
#include "TAMBkekConstant.h"
#include "TPIPStream.h"
#include "TPIPexchangeTAMB.h"
#include "TPIPparcel.h"
#include "pkgsec_random.h"
#include "tpip_memendpoint.h"
#include "tpipclient.h"

using tpiptest::Bytes;

namespace {
// Checks the key exchange, the parser of its constant and the session stream inside the test
// process, with no server running. An exchange object takes a request, then builds the response
// and with it the key, which can be fetched afterwards; the expected bytes are computed separately
// with the test client's SHA-1 and DES. The stream tests join a TPIPservice to an in-memory
// endpoint, so that parcels are fed in and read back as plain bytes. Random pool, log settings and
// ini state are shared by the process, so tests set what they depend on before the calls.
Bytes initData() {
    Bytes b = {1, 0, 15};
    tpiptest::putText(b, "[zol]ps_morlant");
    return b;
}

// Writes the key length in two bytes, then lets resize fill the rest up to 22 with the nonce byte,
// which makes a client nonce of 20 equal bytes.
Bytes exchReq(uint16_t k, uint8_t nonceByte) {
    Bytes b;
    tpiptest::put16(b, k);
    b.resize(22, nonceByte);
    return b;
}

// The next n bytes of the pool: the first byte of the pool, then of its
// SHA-1, and so on; the pool moves on.
Bytes drawFrom(Bytes& pool, size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
        // The byte is taken before the pool is hashed. As the pool is passed by reference, a
        // second call goes on where the first one stopped.
        out.push_back(pool[0]);
        pool = tpiptest::sha1(pool);
    }
    return out;
}
} // namespace

TEST(TpipExchangeTamb, InitRequestDataMustBeExact) {
    Bytes good = initData();
    Bytes firstByte = good;
    firstByte[0] = 2;
    Bytes tagLen = good;
    // Announces 14 while the 15 characters of the tag still follow, so the length field and the
    // data disagree.
    tagLen[2] = 14;
    Bytes tagByte = good;
    // Index 10 is the eighth character of the tag, after three leading bytes: the underscore 0x5F
    // becomes 0x7F, and the length stays right.
    tagByte[10] ^= 0x20;
    Bytes longer = good;
    longer.push_back(0);
    Bytes shorter(good.begin(), good.end() - 1);
    struct {
        const char* name;
        Bytes data;
        int result;
    } cases[] = {{"exact", good, 1},          {"first byte 2", firstByte, 0}, {"tag length 14", tagLen, 0},
                 {"tag changed", tagByte, 0}, {"19 bytes", longer, 0},        {"17 bytes", shorter, 0}};
    for (const auto& c : cases) {
        TPIPexchangeTAMB x;
        // The method takes a pointer to non-const data, so it gets a copy of the constant table
        // entry.
        Bytes d = c.data;
        EXPECT_EQ(x.tpxmFromInitReq(d.data(), static_cast<unsigned short>(d.size())), c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(x.tpErrCode, TPIPerrCode::UNSUP) << c.name;
        }
    }
    TPIPexchangeTAMB x;
    // Both outputs start with values that cannot be right, so the checks below prove that the
    // method itself sets them to null and 0: the reply has no data of its own.
    unsigned char* d = reinterpret_cast<unsigned char*>(1);
    unsigned short l = 9;
    ASSERT_EQ(x.tpxmForInitResp(&d, &l), 1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(l, 0);
}

TEST(TpipExchangeTamb, ExchangeRequestMustBe22Bytes) {
    for (size_t n : {size_t{21}, size_t{23}, size_t{0}}) {
        TPIPexchangeTAMB x;
        // One byte more than the stated length keeps data() a usable pointer even for n = 0.
        Bytes d(n + 1, 0);
        EXPECT_EQ(x.tpxmFromExchangeReq(d.data(), static_cast<unsigned short>(n)), 0);
        EXPECT_EQ(x.tpErrCode, TPIPerrCode::UNSUP);
    }
    TPIPexchangeTAMB x;
    Bytes d = exchReq(24, 0x33);
    ASSERT_EQ(x.tpxmFromExchangeReq(d.data(), 22), 1);
    EXPECT_EQ(x.tpxmKeyLength, 24u);
    // Index 19 is the last nonce byte, number 21 of the request counted from 0, so the whole nonce
    // has been copied.
    EXPECT_EQ(x.tpxmClientNonce[19], 0x33);
}

TEST(TpipExchangeTamb, ResponseBytesWithAFixedPool) {
    unsigned char poolBytes[20];
    // Gives 5, 16, 27 and so on up to 19 * 11 + 5 = 214, which still fits in a byte.
    for (int i = 0; i < 20; ++i)
        poolBytes[i] = static_cast<unsigned char>(i * 11 + 5);
    const unsigned char kek[3] = {0x01, 0x02, 0x03};
    // Has to precede the response, because that is when the random bytes are drawn; with a known
    // pool the result can be calculated.
    PKGSECrandom::psrTestSetPool(poolBytes);
    TPIPexchangeTAMB x(kek);
    Bytes req = exchReq(8, 0x5C);
    ASSERT_EQ(x.tpxmFromExchangeReq(req.data(), 22), 1);
    unsigned char* data = nullptr;
    unsigned short len = 0;
    ASSERT_EQ(x.tpxmForExchangeResp(&data, &len), 1);
    // 20 bytes of server nonce, 2 of length and 16 of encrypted data, which is the 8-byte key plus
    // 8 bytes in front of it.
    ASSERT_EQ(len, 38);

    // By hand: R (16 bytes) is drawn first, then the 20-byte server nonce.
    Bytes pool(poolBytes, poolBytes + 20);
    // The order of these two draws matters: swapped, they would take different bytes from the pool
    // and the comparison would fail.
    Bytes r = drawFrom(pool, 16);
    Bytes nonce = drawFrom(pool, 20);
    // The hash input is server nonce, client nonce and constant in this order, 20 + 20 + 3 = 43
    // bytes.
    Bytes kekIn = nonce;
    kekIn.insert(kekIn.end(), 20, 0x5C);
    kekIn.insert(kekIn.end(), kek, kek + 3);
    Bytes h = tpiptest::sha1(kekIn);
    uint8_t kekKey[8];
    // Uses the last 8 bytes of the 20-byte digest, hence offset 12; their parity bits are then set
    // as for a DES key.
    std::memcpy(kekKey, h.data() + 12, 8);
    tpiptest::fixParity(kekKey, 8);
    tpiptest::DesKey des;
    des.set(kekKey, 8);
    Bytes want = nonce;
    tpiptest::put16(want, 16);
    // Encrypts the 16 bytes as two independent blocks, without chaining the second to the first.
    for (size_t off = 0; off < 16; off += 8) {
        uint8_t c[8];
        des.encrypt(r.data() + off, c);
        want.insert(want.end(), c, c + 8);
    }
    EXPECT_EQ(Bytes(data, data + len), want);

    void* key = nullptr;
    unsigned int keyLen = 0;
    ASSERT_EQ(x.tpxmGetKey(&key, &keyLen), 1);
    EXPECT_EQ(keyLen, 8u);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // The session key is R without its first 8 bytes, so bytes 8 to 15 for this key length.
    EXPECT_EQ(Bytes(k, k + 8), Bytes(r.begin() + 8, r.end()));
}

TEST(TpipExchangeTamb, ResponseLengthsFollowTheKeyLength) {
    struct {
        uint16_t k;
        // The length is 22 plus the key length + 8 rounded down to whole blocks of 8. For 24 that
        // is 22 + 32 = 54; for 5 the 13 bytes become 8, which gives 30, the same as for a key
        // length of 0.
        unsigned short len;
    } cases[] = {{8, 38}, {16, 46}, {24, 54}, {5, 30}, {0, 30}};
    for (const auto& c : cases) {
        TPIPexchangeTAMB x;
        Bytes req = exchReq(c.k, 1);
        ASSERT_EQ(x.tpxmFromExchangeReq(req.data(), 22), 1);
        unsigned char* data = nullptr;
        unsigned short len = 0;
        ASSERT_EQ(x.tpxmForExchangeResp(&data, &len), 1) << c.k;
        EXPECT_EQ(len, c.len) << c.k;
        void* key;
        // Starts at 99 so that the case with key length 0 shows that the method really writes the
        // value.
        unsigned int keyLen = 99;
        ASSERT_EQ(x.tpxmGetKey(&key, &keyLen), 1);
        EXPECT_EQ(keyLen, c.k);
    }
    TPIPexchangeTAMB big;
    // 65512 + 8 + 22 = 65542 is more than the 65535 that the unsigned short response length can
    // hold, so the method must refuse.
    Bytes req = exchReq(65512, 1);
    ASSERT_EQ(big.tpxmFromExchangeReq(req.data(), 22), 1);
    unsigned char* data;
    unsigned short len;
    EXPECT_EQ(big.tpxmForExchangeResp(&data, &len), 0);
    EXPECT_EQ(big.tpErrCode, TPIPerrCode::UNSUP);
}

TEST(TpipExchangeTamb, ClientHalfDerivesTheSameKey) {
    const unsigned char kek[3] = {9, 8, 7};
    TPIPexchangeTAMB client(kek), server(kek), stranger;
    // The client half puts this length into its request, so it has to be set before
    // tpxmForExchangeReq is called.
    client.tpxmKeyLength = 16;
    unsigned char* d;
    unsigned short l;
    ASSERT_EQ(client.tpxmForExchangeReq(&d, &l), 1);
    ASSERT_EQ(l, 22);
    ASSERT_EQ(server.tpxmFromExchangeReq(d, l), 1);
    ASSERT_EQ(server.tpxmForExchangeResp(&d, &l), 1);
    // A copy of the response is kept because it is used three times: by the client, by the
    // stranger and in shortened form.
    Bytes resp(d, d + l);
    ASSERT_EQ(client.tpxmFromExchangeResp(resp.data(), l), 1);
    ASSERT_EQ(client.tpxmKeyLength, 16u);
    EXPECT_EQ(Bytes(client.tpxmKeyP, client.tpxmKeyP + 16), Bytes(server.tpxmKeyP, server.tpxmKeyP + 16));

    // Same nonce, other constant: another key.
    std::memcpy(stranger.tpxmClientNonce, client.tpxmClientNonce, 20);
    stranger.tpxmKeyLength = 16;
    // Returns 1 in spite of the wrong constant: the response holds nothing that would reveal it,
    // and just the resulting key is different.
    ASSERT_EQ(stranger.tpxmFromExchangeResp(resp.data(), l), 1);
    EXPECT_NE(Bytes(stranger.tpxmKeyP, stranger.tpxmKeyP + 16), Bytes(server.tpxmKeyP, server.tpxmKeyP + 16));

    // Leaves 45 of the 46 bytes, so the encrypted part no longer matches the announced 24.
    Bytes cut(resp.begin(), resp.end() - 1);
    EXPECT_EQ(client.tpxmFromExchangeResp(cut.data(), static_cast<unsigned short>(cut.size())), 0);
    EXPECT_EQ(client.tpErrCode, TPIPerrCode::UNSUP);
}

TEST(TpipExchangeTamb, FreshKeysForTheSameClientNonce) {
    Bytes req = exchReq(8, 0x11);
    Bytes keys[2];
    // Key length and client nonce are the same in both rounds, so a difference between the keys
    // must come from the server's own random bytes.
    for (auto& k : keys) {
        TPIPexchangeTAMB x;
        x.tpxmFromExchangeReq(req.data(), 22);
        unsigned char* d;
        unsigned short l;
        ASSERT_EQ(x.tpxmForExchangeResp(&d, &l), 1);
        k.assign(x.tpxmKeyP, x.tpxmKeyP + 8);
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST(TambKekConstant, Parsing) {
    // Accepts exactly six hex digits in either case, with white space around them. 0x1234 has the
    // right length but fails at the x.
    struct {
        const char* text;
        int ok;
        uint8_t b0, b1, b2;
    } cases[] = {
        {"000000", 1, 0, 0, 0}, {"12ab3F", 1, 0x12, 0xAB, 0x3F}, {" 123456 \r\n", 1, 0x12, 0x34, 0x56},
        {"12345", 0, 0, 0, 0},  {"1234567", 0, 0, 0, 0},         {"12345g", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},       {"0x1234", 0, 0, 0, 0}};
    for (const auto& c : cases) {
        unsigned char k[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(tambParseKekConstant(c.text, k), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(k[0], c.b0);
            EXPECT_EQ(k[1], c.b1);
            EXPECT_EQ(k[2], c.b2);
        } else {
            // A failed parse must not have touched the caller's first byte, which still holds the
            // value set before the call.
            EXPECT_EQ(k[0], 0xEE) << c.text;
        }
    }
    EXPECT_EQ(tambParseKekConstant(nullptr, nullptr), 0);
}

TEST(TpipStream, ReadsAndWritesThroughTheService) {
    MemEndpoint ep;
    TPIPservice app("[zol]ps_morlant", 1, 1);
    // The parcel fed below is addressed to service 2; it is delivered only because this ID
    // matches.
    app.tpsServiceID = 2;
    app.tpsEndpointP = &ep;
    ep.feed(clearParcel(2, 0, {'a', 'b', 'c'}));
    TPIPStream in(&app, 1), out(&app, 0);
    unsigned char buf[8];
    // Read asks for up to 8 bytes but returns the 3 that the parcel holds, without waiting for
    // more.
    EXPECT_EQ(in.Read(buf, 8), 3);
    EXPECT_EQ(in.Read(buf, 8), 0); // end of stream is passed on as 0
    unsigned char msg[3] = {'x', 'y', 'z'};
    EXPECT_EQ(out.Write(msg, 3), 3);
    EXPECT_EQ(ep.out, clearParcel(2, 0, {'x', 'y', 'z'}));
}

TEST(TpipStream, FailuresThrowTheChannelError) {
    MemEndpoint ep;
    TPIPservice app("[zol]ps_morlant", 1, 1);
    app.tpsServiceID = 2;
    app.tpsEndpointP = &ep;
    // Addressed to service 7 while the service here is 2, so the read fails with SERVICEID as the
    // detail of the exception.
    ep.feed(clearParcel(7, 0, {1}));
    TPIPStream in(&app, 1), out(&app, 0);
    unsigned char buf[8];
    try {
        in.Read(buf, 8);
        FAIL() << "no exception";
    } catch (const PTransportException& e) {
        EXPECT_EQ(e.error, TE_CHANNEL);
        EXPECT_EQ(e.fatal, 1);
        EXPECT_EQ(e.detail, static_cast<int>(TPIPerrCode::SERVICEID));
    }
    // From now on the endpoint fails at the first write, which must reach the caller as the same
    // channel error but with NETWORK as its detail.
    ep.failWritesAfter = 0;
    try {
        out.Write(buf, 4);
        FAIL() << "no exception";
    } catch (const PTransportException& e) {
        EXPECT_EQ(e.error, TE_CHANNEL);
        EXPECT_EQ(e.detail, static_cast<int>(TPIPerrCode::NETWORK));
    }
}

// Channel 18 traces the start, channel 19 the end of every read and write,
// each line after the log's time stamp; with neither channel nothing is
// written, and a write of nothing still traces its count of 0.
TEST(TpipStream, ChannelTraces) {
    struct {
        uint32_t channels;
        const char* want;
    } cases[] = {
        {0, ""},
        {1u << 18, "T Start read...\nT Start read...\nT Start write...\nT Start write...\n"},
        {1u << 19, "T End read 3\nT End read 0\nT End write 3\nT End write 0\n"},
        {(1u << 18) | (1u << 19), "T Start read...\nT End read 3\nT Start read...\nT End read 0\n"
                                  "T Start write...\nT End write 3\nT Start write...\nT End write 0\n"},
    };
    for (const auto& c : cases) {
        PKGLOGdebug keep; // the server holds one for its whole life
        std::ostringstream log;
        // The channel set and the stream pointer are static and outlive this test, so the old set
        // is saved here and put back after the calls.
        const uint32_t savedChannels = PKGLOGdebug::pldChanSet;
        PKGLOGdebug::pldStreamP = &log;
        PKGLOGdebug::pldChanSet = c.channels;
        MemEndpoint ep;
        TPIPservice app("[zol]ps_morlant", 1, 1);
        app.tpsServiceID = 2;
        app.tpsEndpointP = &ep;
        // "TPPa", rest 9, service 2, zero, flags 0, "abc"
        ep.feed({'T', 'P', 'P', 'a', 0, 9, 2, 0, 0, 0, 0, 0, 'a', 'b', 'c'});
        TPIPStream in(&app, 1), out(&app, 0);
        unsigned char buf[8];
        unsigned char msg[3] = {'a', 'b', 'c'};
        EXPECT_EQ(in.Read(buf, 8), 3);
        EXPECT_EQ(in.Read(buf, 8), 0);
        EXPECT_EQ(out.Write(msg, 3), 3);
        EXPECT_EQ(out.Write(msg, 0), 0);
        // The pointer refers to the local log stream, so it must be cleared before that stream
        // goes out of scope at the end of the round.
        PKGLOGdebug::pldStreamP = nullptr;
        PKGLOGdebug::pldChanSet = savedChannels;
        // The rest length 9 counts the 6 bytes of service, zero and flags plus the 3 of data.
        const Bytes wire = {'T', 'P', 'P', 'a', 0, 9, 2, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
        EXPECT_EQ(ep.out, wire); // the empty write sent nothing
        // Every line starts with the time stamp "[seconds.microseconds]".
        std::string got;
        std::istringstream lines(log.str());
        for (std::string line; std::getline(lines, line);) {
            size_t close = line.find(']');
            EXPECT_TRUE(!line.empty() && line[0] == '[' && close != std::string::npos) << line;
            // Replaces the varying time stamp by T, so that a line such as [12.000345] End read 3
            // becomes T End read 3. A line without a bracket is kept whole and so fails the
            // comparison.
            got += "T" + line.substr(close == std::string::npos ? 0 : close + 1) + "\n";
        }
        EXPECT_EQ(got, c.want) << c.channels;
    }
}

#include <cstdlib>
#include <fstream>
#include <string>

#include "veskini.h"

TEST(TambKekConstant, ReadFromTheIniFile) {
    char dirTemplate[] = "/tmp/tamb_kekXXXXXX";
    std::string dir = ::mkdtemp(dirTemplate);
    struct {
        // The result is 1 for a good setting, -1 for one that does not parse and 0 when the
        // section lacks it. The second case shows that the case of section and key does not matter
        // and that blanks around the equals sign are allowed.
        const char* content;
        int result;
        uint8_t b0, b1, b2;
    } cases[] = {
        {"[tamb]\nKekConstant=abcdef\n", 1, 0xAB, 0xCD, 0xEF},
        {"[TAMB]\nkekconstant = 010203\n", 1, 0x01, 0x02, 0x03},
        {"[tamb]\nKekConstant=12345\n", -1, 0, 0, 0},
        {"[other]\nKekConstant=abcdef\n", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Opening the file truncates it, so each case replaces the previous content, and the
        // temporary stream closes it before the lookup.
        std::ofstream(dir + "/vesk.ini") << c.content;
        ::setenv("__VESK__", dir.c_str(), 1);
        // Done after the new file is in place and before the lookup, so that the setting is not
        // answered from the previous case.
        veskini_ResetForTests(nullptr, nullptr);
        unsigned char k[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(tambKekConstant(k), c.result) << c.content;
        // Unlike the parser, which leaves the first byte alone on failure, this function sets the
        // three bytes to 0 when the setting is absent or bad, so the caller gets the default
        // constant.
        EXPECT_EQ(k[0], c.b0) << c.content;
        EXPECT_EQ(k[1], c.b1) << c.content;
        EXPECT_EQ(k[2], c.b2) << c.content;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
