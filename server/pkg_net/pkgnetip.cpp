// IPv4 addresses and the address factory.
#include "pkgnetip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pkgnetclts.h"
#include "pkgnetcots.h"
#include "pkgnetdbg.h"

namespace {
// Turns a host and port, given as text or raw bytes, into an IPv4 socket address, prints it back,
// and makes the endpoint that fits its type. The factory hands a type, or a family and variant, to
// the hook, which creates an address with the matching protocol number; pnaSetAddr then fills
// sockAddress, and pnaNewEndpoint passes that to the new endpoint, so the address has to be set
// first. Address and port are stored in network byte order. Failures return null or 0 and leave a
// code in pnErrCode. Name look-ups, in either direction, happen only under PKGNET_OPT_HOSTNAMES.
std::string dotted(const struct in_addr& a) {
    char buf[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, buf, sizeof buf) == nullptr) {
        return "?";
    }
    return buf;
}

// Reverse look-up of an IPv4 address; empty when no name is known.
std::string reverseName(const struct in_addr& a) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail for an address without a name. Otherwise it would return the
    // dotted text, and callers could not tell that no name is known.
    if (getnameinfo(reinterpret_cast<const struct sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
        return std::string();
    }
    return host;
}

bool hasSpace(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            return true;
        }
    }
    return false;
}
} // namespace

const char* protoName(int protocol) {
    switch (protocol) {
    case 6:
        return "TCP";
    case 17:
        return "UDP";
    default:
        return "?";
    }
}

void printIPAddr(std::ostream* os, const struct sockaddr_in* addr, int protocol) {
    if (os == nullptr || addr == nullptr) {
        return;
    }
    // Another family, including the 0 of an address that was never set, prints only its number,
    // since the other fields would mean nothing as IPv4.
    if (addr->sin_family != AF_INET) {
        *os << "[" << addr->sin_family << " != IP]";
        return;
    }
    *os << "["
        << "IP"
        << " " << dotted(addr->sin_addr);
    // The three special addresses are named without a look-up; others ask the resolver, which can
    // hold up the caller. The INADDR constants are in host order, hence the ntohl.
    if (PKGNETbNetPack::pnPkgOptions & PKGNET_OPT_HOSTNAMES) {
        const uint32_t host = ntohl(addr->sin_addr.s_addr);
        if (host == INADDR_ANY) {
            *os << " (\"generic\")";
        } else if (host == INADDR_LOOPBACK) {
            *os << " (\"loopback\")";
        } else if (host == INADDR_BROADCAST) {
            *os << " (\"broadcast\")";
        } else {
            std::string name = reverseName(addr->sin_addr);
            if (name.empty()) {
                *os << " (?)";
            } else {
                *os << " (" << name << ")";
            }
        }
    }
    *os << " " << protoName(protocol) << " " << ntohs(addr->sin_port) << "]";
}

// ---------------------------------------------------------------- IP address

PKGNETipAddrSOCK::PKGNETipAddrSOCK(const PKGNETaddrType type, int protocol)
    : PKGNETbAddrSOCK(type, protocol), ipHostName(nullptr), ipDottedAddr(nullptr), ipPortText(nullptr) {}

PKGNETipAddrSOCK::~PKGNETipAddrSOCK() {
    std::free(ipHostName);
    std::free(ipDottedAddr);
    std::free(ipPortText);
}

const char* PKGNETipAddrSOCK::pnaFamily() {
    return "IP";
}

const char* PKGNETipAddrSOCK::pnaVariant() {
    return protoName(sockProtocol);
}

unsigned int PKGNETipAddrSOCK::pnaLevels() {
    return 2;
}

// Hands out a pointer into sockAddress, which lives as long as this object and must not be freed.
// Both levels are in network byte order: port 7000 (0x1B58) reads as the bytes 1B 58.
const void* PKGNETipAddrSOCK::pnaRawAddr(unsigned int level, unsigned int* length) {
    if (level == 0) {
        if (length != nullptr) {
            *length = 4;
        }
        return &sockAddress.sin_addr;
    }
    if (level == 1) {
        if (length != nullptr) {
            *length = 2;
        }
        return &sockAddress.sin_port;
    }
    pnErrCode = PKGNETerrCode::BAD_PARAM;
    return nullptr;
}

// Each text is made on first request, kept in the object and freed by its destructor, so callers
// must not free it. Level 0 prefers the host name when names are enabled and falls back to the
// dotted form.
const char* PKGNETipAddrSOCK::pnaCharAddr(unsigned int level) {
    if (level == 0) {
        const bool names = (pnPkgOptions & PKGNET_OPT_HOSTNAMES) != 0;
        // A failed look-up is not remembered: ipHostName stays null, so the next call asks the
        // resolver again.
        if (names && ipHostName == nullptr) {
            std::string name = reverseName(sockAddress.sin_addr);
            if (!name.empty()) {
                ipHostName = strdup(name.c_str());
            } else {
                PNDBG("...can't get hostname");
            }
        }
        if (names && ipHostName != nullptr) {
            return ipHostName;
        }
        if (ipDottedAddr == nullptr) {
            ipDottedAddr = strdup(dotted(sockAddress.sin_addr).c_str());
        }
        return ipDottedAddr;
    }
    if (level == 1) {
        if (ipPortText == nullptr) {
            ipPortText = strdup(std::to_string(ntohs(sockAddress.sin_port)).c_str());
        }
        return ipPortText;
    }
    pnErrCode = PKGNETerrCode::BAD_LEVEL;
    return nullptr;
}

// The caller owns the returned endpoint. TCP gives a stream endpoint marked reliable, UDP one
// marked as packet based, and another type fails with UNAVAIL.
PKGNETbEndpoint* PKGNETipAddrSOCK::pnaNewEndpoint() {
    PNDBG("Create new endpoint for " << pnaAddrType);
    PKGNETbEndpSOCK* ep = nullptr;
    if (pnaAddrType == PKGNET_ADDR_IP_TCP) {
        ep = new PKGNETcotsEndpSOCK(pnaAddrType, &sockAddress, sockProtocol,
                                    PKGNET_COND_RELIABLE | PKGNET_COND_INTACT, printIPAddr);
    } else if (pnaAddrType == PKGNET_ADDR_IP_UDP) {
        ep = new PKGNETcltsEndpSOCK(pnaAddrType, &sockAddress, sockProtocol,
                                    PKGNET_COND_INTACT | PKGNET_COND_PACKET, printIPAddr);
    } else {
        pnErrCode = PKGNETerrCode::UNAVAIL;
        PNDBG("...unable to create endpoint");
        return nullptr;
    }
    // A constructor cannot return a failure, so it leaves one in pnErrCode. The code is copied
    // before the delete, because it goes away with the endpoint.
    if (ep->pnErrCode != PKGNETerrCode::NONE) {
        pnErrCode = ep->pnErrCode;
        PNDBG("...error creating endpoint: " << pnErrString());
        delete ep;
        return nullptr;
    }
    PNDBG("...new endpoint is " << static_cast<const void*>(ep));
    return ep;
}

void PKGNETipAddrSOCK::pnaPrint(std::ostream* os) {
    printIPAddr(os, &sockAddress, sockProtocol);
}

int PKGNETipAddrSOCK::operator==(PKGNETbAddress& other) {
    if (&other == this) {
        return 1;
    }
    if (other.pnaAddrType != pnaAddrType ||
        (pnaAddrType != PKGNET_ADDR_IP_TCP && pnaAddrType != PKGNET_ADDR_IP_UDP)) {
        return 0;
    }
    const PKGNETbAddrSOCK& o = static_cast<const PKGNETbAddrSOCK&>(other);
    return (o.sockAddress.sin_family == sockAddress.sin_family &&
            o.sockAddress.sin_port == sockAddress.sin_port &&
            o.sockAddress.sin_addr.s_addr == sockAddress.sin_addr.s_addr)
               ? 1
               : 0;
}

// Both parts are parsed into locals first, so a failure leaves the previous address untouched. A
// null or empty host means any local address, and a null or empty port means 0, which lets the
// system pick one when binding.
int PKGNETipAddrSOCK::pnaSetAddr(char** subAddrs, unsigned int count) {
    PNDBG("Decode a multi-string IP address...");
    if (count != 2 || subAddrs == nullptr) {
        PNDBG("...IP requires two sub-addresses");
        pnErrCode = PKGNETerrCode::NO_DECODE;
        return 0;
    }
    const char* hostText = (subAddrs[0] != nullptr) ? subAddrs[0] : "";
    const char* portText = (subAddrs[1] != nullptr && subAddrs[1][0] != '\0') ? subAddrs[1] : "0";

    PNDBG("...decode '" << hostText << "' as a host address");
    struct in_addr host;
    host.s_addr = htonl(INADDR_ANY);
    bool numeric = false;
    if (hostText[0] == '\0') {
        numeric = true;
    } else if (!hasSpace(hostText)) {
        // The dotted parser takes one to four parts (decimal, octal or
        // hexadecimal). Its failure value is the broadcast address, so that
        // one is recognised by its exact text; any other text that parses to
        // it (say 0xffffffff) counts as not numeric and goes to the name
        // look-up.
        host.s_addr = inet_addr(hostText);
        numeric = host.s_addr != INADDR_NONE || std::strcmp(hostText, "255.255.255.255") == 0;
    }
    if (!numeric) {
        PNDBG("...not a valid address, try name?");
        if (!(pnPkgOptions & PKGNET_OPT_HOSTNAMES)) {
            PNDBG("...host name translation disabled");
            pnErrCode = PKGNETerrCode::NO_DECODE;
            return 0;
        }
        PNDBG("...decode as a host name ");
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        // Only the host address is taken from the result, for UDP too; naming one socket type
        // keeps the resolver from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* res = nullptr;
        int rc = getaddrinfo(hostText, nullptr, &hints, &res);
        if (rc != 0) {
#if defined(EAI_ADDRFAMILY) && defined(EAI_NODATA)
            // These codes mean that the name has no address of the wanted kind. That gives
            // NO_DECODE, while other look-up failures give NO_HOST.
            if (rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
                PNDBG("...no IP address for host");
                pnErrCode = PKGNETerrCode::NO_DECODE;
                return 0;
            }
#endif
            PNDBG("...no such host");
            pnErrCode = PKGNETerrCode::NO_HOST;
            return 0;
        }
        if (res == nullptr) {
            PNDBG("...no addresses for host");
            pnErrCode = PKGNETerrCode::NO_DECODE;
            return 0;
        }
        if (res->ai_family != AF_INET || res->ai_addr == nullptr) {
            freeaddrinfo(res);
            PNDBG("...no IP address for host");
            pnErrCode = PKGNETerrCode::NO_DECODE;
            return 0;
        }
        if (res->ai_addrlen != sizeof(struct sockaddr_in)) {
            PNDBG("...bad address size (" << res->ai_addrlen << ")");
            freeaddrinfo(res);
            pnErrCode = PKGNETerrCode::NO_DECODE;
            return 0;
        }
        // Copied by value before freeaddrinfo releases the list. Only its first entry is used.
        host = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }

    PNDBG("...decode '" << portText << "' as a port number");
    // strtoul reports overflow through errno but does not clear it, so a leftover error would make
    // a good port look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts decimal, octal and hexadecimal: "7000" and "0x1b58" give the same port, while
    // "010" gives 8. The check that follows refuses trailing characters ("80x") and values above
    // 65535.
    unsigned long port = std::strtoul(portText, &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || port > 65535) {
        PNDBG("...invalid port number");
        pnErrCode = PKGNETerrCode::NO_DECODE;
        return 0;
    }

    std::memset(&sockAddress, 0, sizeof sockAddress);
    sockAddress.sin_family = AF_INET;
    sockAddress.sin_port = htons(static_cast<uint16_t>(port));
    sockAddress.sin_addr = host;
    PNDBG("...address now set, family " << sockAddress.sin_family << ", addr " << dotted(sockAddress.sin_addr)
                                        << ", port " << port);
    return 1;
}

// The bytes are copied unchanged and so must already be in network order, the layout pnaRawAddr
// hands out: 1B 58 is port 7000. Bad input gives BAD_PARAM here, not NO_DECODE, and the old
// address stays.
int PKGNETipAddrSOCK::pnaSetAddr(void** subAddrs, unsigned int* sizes, unsigned int count) {
    PNDBG("Store a byte-array IP address...");
    if (count != 2 || subAddrs == nullptr || sizes == nullptr) {
        PNDBG("...IP requires two sub-addresses");
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    if (sizes[0] != 4 || sizes[1] != 2 || subAddrs[0] == nullptr || subAddrs[1] == nullptr) {
        PNDBG("...invalid host " << sizes[0] << " or port " << sizes[1] << " address size");
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    std::memset(&sockAddress, 0, sizeof sockAddress);
    sockAddress.sin_family = AF_INET;
    std::memcpy(&sockAddress.sin_addr, subAddrs[0], 4);
    std::memcpy(&sockAddress.sin_port, subAddrs[1], 2);
    PNDBG("...address now set, family " << sockAddress.sin_family << ", addr " << dotted(sockAddress.sin_addr)
                                        << ", port " << ntohs(sockAddress.sin_port));
    return 1;
}

// ---------------------------------------------------------------- factories

PKGNETbAddress* PKGNEThookSOCKIP::sockipNew(PKGNETaddrType type) {
    PKGNETipAddrSOCK* addr = nullptr;
    // The caller owns the new address, whose sockAddress is still all zero (family 0) until it is
    // filled.
    if (type == PKGNET_ADDR_IP_TCP) {
        addr = new PKGNETipAddrSOCK(PKGNET_ADDR_IP_TCP, 6);
    } else if (type == PKGNET_ADDR_IP_UDP) {
        addr = new PKGNETipAddrSOCK(PKGNET_ADDR_IP_UDP, 17);
    } else {
        pnErrCode = PKGNETerrCode::BAD_TYPE;
        PNDBG("...not a SOCKET IP type");
        return nullptr;
    }
    if (addr->pnErrCode != PKGNETerrCode::NONE) {
        pnErrCode = addr->pnErrCode;
        PNDBG("...error creating SOCKET IP class");
        delete addr;
        return nullptr;
    }
    return addr;
}

// Names must match exactly, including case: "tcp" or a null name fails with BAD_TYPE.
PKGNETbAddress* PKGNEThookSOCKIP::sockipNew(const char* family, const char* variant) {
    if (family != nullptr && variant != nullptr && std::strcmp(family, "IP") == 0) {
        if (std::strcmp(variant, "TCP") == 0) {
            return sockipNew(PKGNET_ADDR_IP_TCP);
        }
        if (std::strcmp(variant, "UDP") == 0) {
            return sockipNew(PKGNET_ADDR_IP_UDP);
        }
    }
    pnErrCode = PKGNETerrCode::BAD_TYPE;
    PNDBG("...not a SOCKET IP name");
    return nullptr;
}

PKGNETbAddress* PKGNETapiControl::pnacNewInstance(PKGNETaddrType type) {
    PNDBG("Create new address instance for type " << type);
    // Set before the attempt, so a refusal is reported as BAD_TYPE without copying the hook's own
    // code. This method does not reset it on success, so callers go by the returned pointer, as
    // pnrsNewAddress does.
    pnErrCode = PKGNETerrCode::BAD_TYPE;
    PKGNEThookSOCKIP hook;
    PKGNETbAddress* addr = hook.sockipNew(type);
    if (addr != nullptr) {
        PNDBG("...new address @ " << static_cast<const void*>(addr));
    } else {
        PNDBG("...unable to create instance, " << pnErrString());
    }
    return addr;
}

PKGNETbAddress* PKGNETapiControl::pnacNewInstance(const char* family, const char* variant) {
    PNDBG("Create new address instance for " << (family ? family : "") << "_" << (variant ? variant : ""));
    pnErrCode = PKGNETerrCode::BAD_TYPE;
    PKGNEThookSOCKIP hook;
    PKGNETbAddress* addr = hook.sockipNew(family, variant);
    if (addr != nullptr) {
        PNDBG("...new address @ " << static_cast<const void*>(addr));
    } else {
        PNDBG("...unable to create instance, " << pnErrString());
    }
    return addr;
}
