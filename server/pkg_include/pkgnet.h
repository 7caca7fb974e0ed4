// Network package: base objects, error codes, address and endpoint
// interfaces, and the package-address factories.
//
// Every object of the package returns 1/0 (or a byte count / -1 for reading
// and writing, or a pointer / null) and keeps the reason of its last failure
// in pnErrCode. pnErrString() renders a code as "[NAME: text]".
#ifndef VESK_PKGNET_H
#define VESK_PKGNET_H

#include <cstdint>
#include <ostream>
#include <vector>

// Error codes of the network package. The value travels as a 32-bit number
// (the session streams put it into their transport exception as detail).
enum class PKGNETerrCode : uint32_t {
    NONE = 0,
    SYSTEM = 1,
    WOULD_BLOCK = 2,
    MISMATCH = 3,
    BAD_TYPE = 4,
    NO_DECODE = 5,
    NO_HOST = 6,
    UNAVAIL = 7,
    BAD_PARAM = 8,
    NOT_IMPL = 9,
    BAD_LEVEL = 10, // its text reads "BAD LEVEL"
    BAD_ADDR = 11,
    NET_DOWN = 12,
    HOST_DOWN = 13,
    CONN_DROP = 14,
    REFUSED = 15,
    CHG_BLOCK = 16,
    ORDER = 17,
    PN_ERR = 18,
    TIMEOUT = 19
};

// Address / endpoint type.
typedef int32_t PKGNETaddrType;
constexpr PKGNETaddrType PKGNET_ADDR_IP_TCP = 1;    // stream endpoints
constexpr PKGNETaddrType PKGNET_ADDR_IP_UDP = 2;    // datagram endpoints
constexpr PKGNETaddrType PKGNET_ADDR_FAMILY2_A = 3; // no implementation here
constexpr PKGNETaddrType PKGNET_ADDR_FAMILY2_B = 4; // no implementation here

// Mode of pnaPkgAddr: 0 writes every sub-address, 1 all but the last one.
typedef int PKGNETcharAddrMode;
constexpr PKGNETcharAddrMode PKGNET_CHARADDR_ALL = 0;
constexpr PKGNETcharAddrMode PKGNET_CHARADDR_NOLAST = 1;

// Key type of pnepSetKey: only 0 (no key) has a meaning.
typedef int PKGNETkeyType;
constexpr PKGNETkeyType PKGNET_KEY_NONE = 0;

// Condition bits of PKGNETbEndpoint::pnepConditions.
constexpr unsigned int PKGNET_COND_COTS = 0x01;
constexpr unsigned int PKGNET_COND_OPEN = 0x02;
constexpr unsigned int PKGNET_COND_CONNECTED = 0x04;
constexpr unsigned int PKGNET_COND_REMOTE = 0x08;
constexpr unsigned int PKGNET_COND_KEEPALIVE = 0x10;
constexpr unsigned int PKGNET_COND_RELIABLE = 0x20;
constexpr unsigned int PKGNET_COND_INTACT = 0x40;
constexpr unsigned int PKGNET_COND_PACKET = 0x80;

// Bits of PKGNETbNetPack::pnPkgOptions.
constexpr unsigned int PKGNET_OPT_BLOCKING = 0x1;  // blocking mode, lingering close
constexpr unsigned int PKGNET_OPT_HOSTNAMES = 0x2; // look host names up and print them

class PKGNETbEndpoint;

// Root of every object of the package.
class PKGNETbNetPack {
public:
    PKGNETbNetPack() : pnErrCode(PKGNETerrCode::NONE) {}
    ~PKGNETbNetPack() {}

    // Text of this object's own last error.
    const char* pnErrString() const { return pnErrString(pnErrCode); }
    // Text of any code; codes above 19 give "[UNKNOWN: n]" in one static
    // buffer that the next such call overwrites.
    static const char* pnErrString(PKGNETerrCode code);

    PKGNETerrCode pnErrCode;

    // Diagnostic lines of the package ("[NET] ..."); null = none.
    static std::ostream* pnDebugP;
    // Package options (PKGNET_OPT_*), 3 at start.
    static unsigned int pnPkgOptions;
};

// A network address made of pnaLevels() sub-addresses.
class PKGNETbAddress : public PKGNETbNetPack {
public:
    explicit PKGNETbAddress(const PKGNETaddrType type);
    virtual ~PKGNETbAddress();

    // The address as package-address text; owned by the address, valid for
    // as long as the address lives. Null on failure.
    virtual const char* pnaPkgAddr(PKGNETcharAddrMode mode);
    virtual const char* pnaFamily() = 0;
    virtual const char* pnaVariant() = 0;
    virtual unsigned int pnaLevels() = 0;
    virtual const void* pnaRawAddr(unsigned int level, unsigned int* length) = 0;
    virtual const char* pnaCharAddr(unsigned int level) = 0;
    // New unopened endpoint whose local address is this address; caller owns.
    virtual PKGNETbEndpoint* pnaNewEndpoint() = 0;
    virtual void pnaPrint(std::ostream* os);
    virtual int operator==(PKGNETbAddress& other) = 0;
    virtual int pnaSetAddr(char** subAddrs, unsigned int count) = 0;
    virtual int pnaSetAddr(void** subAddrs, unsigned int* sizes, unsigned int count) = 0;

    PKGNETaddrType pnaAddrType;
    PKGNETcharAddrMode pnaPkgMode;
    char* pnaPkgText;

private:
    PKGNETbAddress(const PKGNETbAddress&) = delete;
    PKGNETbAddress& operator=(const PKGNETbAddress&) = delete;
    std::vector<char*> pnaOldTexts; // texts handed out earlier, kept until destruction
};

// One communication endpoint.
class PKGNETbEndpoint : public PKGNETbNetPack {
public:
    explicit PKGNETbEndpoint(const PKGNETaddrType type);
    virtual ~PKGNETbEndpoint();

    virtual PKGNETbAddress* pnepNewLocalInstance() = 0;
    virtual PKGNETbAddress* pnepNewRemoteInstance() = 0;
    virtual int pnepOpen() = 0;
    virtual int pnepRemote(PKGNETbAddress* addr) = 0;
    virtual int pnepConnect(PKGNETbAddress* addr) = 0;
    virtual int pnepAccept() = 0;
    virtual PKGNETbEndpoint* pnepAcceptNew() = 0;
    // One receive of at most max bytes: the count, 0 when the peer closed,
    // -1 on failure.
    virtual int pnepRead(void* buffer, int max) = 0;
    // One send; may send fewer bytes than asked. The count, or -1.
    virtual int pnepWrite(const void* buffer, int length) = 0;
    virtual void pnepClose() = 0;
    virtual void pnepCloseAbrupt() = 0;
    virtual int pnepSetKey(const PKGNETkeyType type, const void* key, const unsigned int length) = 0;
    virtual int pnepEncrypt(int on) = 0;
    virtual int pnepBuffer(int on) = 0;
    virtual int pnepIsBuffered() = 0;
    virtual int pnepFlush() = 0;
    virtual void pnepPrint(std::ostream* os);

    PKGNETaddrType pnepAddrType;
    unsigned int pnepConditions;
    unsigned int pnepPending;
    // A hint for the next pnepWrite only, which clears it: more bytes of the
    // same message follow at once. A stream endpoint may then hold the bytes
    // and send them with the next write that has no hint; the bytes on the
    // connection are the same either way.
    int pnepMoreFollows;

private:
    PKGNETbEndpoint(const PKGNETbEndpoint&) = delete;
    PKGNETbEndpoint& operator=(const PKGNETbEndpoint&) = delete;
};

// Factories of addresses from package-address text, sub-address texts or
// sub-address bytes. A failing factory leaves the reason in pnErrCode.
class PKGNETpkgControl : public PKGNETbNetPack {
public:
    PKGNETbAddress* pnpcNewAddr(const char* text);
    PKGNETbAddress* pnpcNewAddr(PKGNETaddrType type, char** subAddrs, unsigned int count);
    PKGNETbAddress* pnpcNewAddr(PKGNETaddrType type, void** subAddrs, unsigned int* sizes,
                                unsigned int count);
};

#endif
