// Socket endpoint base, socket-use hook and raw socket tools.
#include "pkgnetsock.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pkgnetdbg.h"
#include "pkgnetip.h"

namespace {
// Holds what the stream and datagram endpoints share: the descriptor, its known addresses, the
// write buffer, the blocking mode and the translation of errno into package codes. pnepIoReady
// checks a transfer's arguments and brings the blocking mode up to date, pnepSend does one send,
// and pnepCloseDescriptor ends the use of the descriptor. Throughout, a descriptor of -1 means not
// open and an address family of 0 means not known. PKGNETrawSOCK converts between these objects
// and plain descriptors or sockaddr_in values, and casts to the socket classes only for types that
// isSocketType accepts.
bool isSocketType(PKGNETaddrType type) {
    return type == PKGNET_ADDR_IP_TCP || type == PKGNET_ADDR_IP_UDP;
}
} // namespace

// ---------------------------------------------------------------- hook

int PKGNEThookSOCK::sockUse(int) {
    // Calls come in pairs, 1 from a constructor and 0 from the destructor. The constructors treat
    // a result of 0 as failure and take over the hook's pnErrCode.
    return 1;
}

// ---------------------------------------------------------------- address base

PKGNETbAddrSOCK::PKGNETbAddrSOCK(const PKGNETaddrType type, int protocol)
    : PKGNETbAddress(type), sockProtocol(protocol) {
    std::memset(&sockAddress, 0, sizeof sockAddress);
    PKGNEThookSOCK hook;
    if (!hook.sockUse(1)) {
        pnErrCode = hook.pnErrCode;
    }
}

PKGNETbAddrSOCK::~PKGNETbAddrSOCK() {
    PKGNEThookSOCK hook;
    hook.sockUse(0);
}

// ---------------------------------------------------------------- endpoint base

PKGNETbEndpSOCK::PKGNETbEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr, int protocol,
                                 unsigned int conditions, PKGNETsockPrintFn printFn)
    : PKGNETbEndpoint(type), pnepProtocol(protocol), pnepPrintFn(printFn), pnepSocket(-1), pnepBlocking(1),
      pnepBufferP(nullptr), pnepBufferSize(0), pnepBufferCount(0) {
    std::memset(&pnepOrigAddr, 0, sizeof pnepOrigAddr);
    if (origAddr != nullptr) {
        std::memcpy(&pnepOrigAddr, origAddr, sizeof pnepOrigAddr);
    }
    // Added to the flags the base class has set, not put in their place.
    pnepConditions |= conditions;
    pnepForgetAddrs();
    PKGNEThookSOCK hook;
    if (!hook.sockUse(1)) {
        pnErrCode = hook.pnErrCode;
    }
}

// Held bytes are not sent here, so pnepFlush or pnepBuffer(0) has to run before. The descriptor is
// not closed at this level either.
PKGNETbEndpSOCK::~PKGNETbEndpSOCK() {
    std::free(pnepBufferP);
    pnepBufferP = nullptr;
    PKGNEThookSOCK hook;
    hook.sockUse(0);
}

void PKGNETbEndpSOCK::pnepForgetAddrs() {
    std::memset(&pnepLocalAddr, 0, sizeof pnepLocalAddr);
    std::memset(&pnepRemoteAddr, 0, sizeof pnepRemoteAddr);
}

// Records the mode a descriptor really has, because pnepUpdateBlocking trusts pnepBlocking and
// does not ask the system. If fcntl fails, the recorded value stays.
void PKGNETbEndpSOCK::pnepReadBlockingState(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1) {
        pnepBlocking = (flags & O_NONBLOCK) ? 0 : 1;
    }
}

// A failing close is only logged and leaves pnErrCode alone. The descriptor is forgotten either
// way: its number may soon belong to another open file, which a second close would hit.
void PKGNETbEndpSOCK::pnepCloseDescriptor() {
    if (close(pnepSocket) != 0) {
        pnepSockToPkgError("close");
    }
    pnepSocket = -1;
    pnepForgetAddrs();
}

int PKGNETbEndpSOCK::pnepGetLocal(int descriptor, struct sockaddr_in* local) {
    std::memset(local, 0, sizeof *local);
    socklen_t llen = sizeof *local;
    if (getsockname(descriptor, reinterpret_cast<struct sockaddr*>(local), &llen) != 0) {
        pnErrCode = pnepSockToPkgError("getsockname");
        return 0;
    }
    return 1;
}

int PKGNETbEndpSOCK::pnepPeerAddr(PKGNETbAddress* addr, struct sockaddr_in* peer, int* len) {
    // The types must be equal, so a TCP endpoint refuses a UDP address.
    if (addr->pnaAddrType != pnepAddrType) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    PKGNETrawSOCK raw;
    const struct sockaddr_in* sock = raw.pnrsAddrToSOCK(addr, len);
    if (sock == nullptr || *len > static_cast<int>(sizeof(struct sockaddr_in))) {
        PNDBG("...can't get remote addr");
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    // Copied at once, because pnrsAddrToSOCK returns a shared static structure that its next call
    // overwrites.
    std::memcpy(peer, sock, sizeof *peer);
    return 1;
}

// A null buffer is accepted only with a count of 0. Updating the mode here lets a changed
// PKGNET_OPT_BLOCKING take effect at the next transfer.
int PKGNETbEndpSOCK::pnepIoReady(const void* buffer, int count) {
    if (count < 0 || (buffer == nullptr && count > 0)) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    return pnepUpdateBlocking();
}

// Does a single send, which may take fewer bytes than asked, say 300 of 1000 on a non-blocking
// descriptor; the caller has to deal with the rest. EPIPE has no case of its own in the
// translation and comes back as SYSTEM.
int PKGNETbEndpSOCK::pnepSend(const void* buffer, int length, int flags) {
    // MSG_NOSIGNAL: a peer that has gone fails the send (EPIPE) instead of
    // killing the process with SIGPIPE.
    ssize_t n = send(pnepSocket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | flags);
    if (n < 0) {
        pnErrCode = pnepSockToPkgError("send");
        return -1;
    }
    return static_cast<int>(n);
}

// The caller owns the result. It is a copy of pnepLocalAddr, so later changes to the endpoint do
// not reach it.
PKGNETbAddress* PKGNETbEndpSOCK::pnepNewLocalInstance() {
    if (pnepSocket < 0) {
        pnErrCode = PKGNETerrCode::ORDER;
        return nullptr;
    }
    PKGNETrawSOCK raw;
    PKGNETbAddress* addr = raw.pnrsNewAddress(pnepAddrType, &pnepLocalAddr, sizeof pnepLocalAddr);
    if (addr == nullptr) {
        pnErrCode = raw.pnErrCode;
    }
    return addr;
}

PKGNETbAddress* PKGNETbEndpSOCK::pnepNewRemoteInstance() {
    // An open endpoint without a recorded peer also fails with ORDER; otherwise the caller would
    // get an all-zero address.
    if (pnepSocket < 0 || pnepRemoteAddr.sin_family == 0) {
        pnErrCode = PKGNETerrCode::ORDER;
        return nullptr;
    }
    PKGNETrawSOCK raw;
    PKGNETbAddress* addr = raw.pnrsNewAddress(pnepAddrType, &pnepRemoteAddr, sizeof pnepRemoteAddr);
    if (addr == nullptr) {
        pnErrCode = raw.pnErrCode;
    }
    return addr;
}

// There is no encryption at this level: PKGNET_KEY_NONE is the one key type accepted, and
// pnepEncrypt succeeds only when asked to switch off.
int PKGNETbEndpSOCK::pnepSetKey(const PKGNETkeyType type, const void*, const unsigned int) {
    if (type == PKGNET_KEY_NONE) {
        return 1;
    }
    pnErrCode = PKGNETerrCode::BAD_TYPE;
    return 0;
}

int PKGNETbEndpSOCK::pnepEncrypt(int on) {
    if (on == 0) {
        return 1;
    }
    pnErrCode = PKGNETerrCode::NOT_IMPL;
    return 0;
}

// Switching on twice keeps the buffer and the bytes in it. Switching off sends held bytes first if
// there is a peer; if that fails, the buffer stays and the call can be repeated. Without a peer
// pnepFlush would refuse with ORDER, so the bytes are dropped instead.
int PKGNETbEndpSOCK::pnepBuffer(int on) {
    if (on) {
        if (pnepBufferP == nullptr) {
            pnepBufferP = static_cast<unsigned char*>(std::malloc(1024));
            if (pnepBufferP == nullptr) {
                pnErrCode = PKGNETerrCode::SYSTEM;
                return 0;
            }
            pnepBufferSize = 1024;
            pnepBufferCount = 0;
        }
        return 1;
    }
    if (pnepBufferP != nullptr) {
        if (pnepConditions & (PKGNET_COND_CONNECTED | PKGNET_COND_REMOTE)) {
            if (!pnepFlush()) {
                return 0;
            }
        }
        std::free(pnepBufferP);
        pnepBufferP = nullptr;
    }
    pnepBufferSize = 0;
    pnepBufferCount = 0;
    return 1;
}

int PKGNETbEndpSOCK::pnepIsBuffered() {
    return pnepBufferP != nullptr ? 1 : 0;
}

// Needs a peer even when nothing is held: without one the result is ORDER, not success.
int PKGNETbEndpSOCK::pnepFlush() {
    PNDBG("Flush write buffer...");
    if (!(pnepConditions & (PKGNET_COND_CONNECTED | PKGNET_COND_REMOTE))) {
        pnErrCode = PKGNETerrCode::ORDER;
        PNDBG("...no remote");
        return 0;
    }
    if (pnepBufferP == nullptr || pnepBufferCount == 0) {
        return 1;
    }
    if (!pnepUpdateBlocking()) {
        return 0;
    }
    unsigned int sent = 0;
    // One send may take only part of the buffer. With 1000 bytes held, a send of 600 followed by a
    // would-block error moves the last 400 to the front and sets the count to 400, so the next
    // flush goes on where this one stopped and repeats nothing.
    while (sent < pnepBufferCount) {
        ssize_t n = send(pnepSocket, pnepBufferP + sent, pnepBufferCount - sent, MSG_NOSIGNAL);
        if (n < 0) {
            pnErrCode = pnepSockToPkgError("send");
            // Keep what was not sent at the start of the buffer.
            std::memmove(pnepBufferP, pnepBufferP + sent, pnepBufferCount - sent);
            pnepBufferCount -= sent;
            return 0;
        }
        sent += static_cast<unsigned int>(n);
    }
    pnepBufferCount = 0;
    return 1;
}

// The address format comes from pnepPrintFn, which pnaNewEndpoint supplies as printIPAddr. Without
// one, only the general lines are printed.
void PKGNETbEndpSOCK::pnepPrint(std::ostream* os) {
    if (os == nullptr) {
        return;
    }
    *os << "SOCKET API @ " << static_cast<const void*>(this) << ", socket desc: " << pnepSocket << '\n';
    PKGNETbEndpoint::pnepPrint(os);
    *os << '\n';
    if (pnepPrintFn != nullptr) {
        *os << "\torig\t";
        pnepPrintFn(os, &pnepOrigAddr, pnepProtocol);
        *os << '\n' << "\tlocal\t";
        if (pnepLocalAddr.sin_family == 0) {
            *os << "[---]";
        } else {
            pnepPrintFn(os, &pnepLocalAddr, pnepProtocol);
        }
        *os << '\n' << "\tremote\t";
        if (pnepRemoteAddr.sin_family == 0) {
            *os << "[---]";
        } else {
            pnepPrintFn(os, &pnepRemoteAddr, pnepProtocol);
        }
    }
}

// Compares the wanted mode with the recorded one, so an unchanged option costs no system call.
// This relies on pnepBlocking matching the descriptor: code that puts another one into pnepSocket
// must bring the record in line, for instance with pnepReadBlockingState.
int PKGNETbEndpSOCK::pnepUpdateBlocking() {
    const int wanted = (pnPkgOptions & PKGNET_OPT_BLOCKING) ? 1 : 0;
    if (pnepBlocking == wanted) {
        return 1;
    }
    PNDBG("...change block mode on " << pnepSocket << " to " << (wanted ? "BLOCK" : "NON-BLOCK"));
    int flags = fcntl(pnepSocket, F_GETFL);
    if (flags == -1) {
        pnErrCode = pnepSockToPkgError("fcntl() for F_GETFL");
        return 0;
    }
    // F_SETFL replaces the status flags together, so the ones just read are written back with only
    // O_NONBLOCK changed.
    flags = wanted ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(pnepSocket, F_SETFL, flags) == -1) {
        pnErrCode = pnepSockToPkgError("fcntl() for F_SETFL");
        return 0;
    }
    // Recorded only after success, so a failed change is tried again by the next call.
    pnepBlocking = wanted;
    return 1;
}

// Must directly follow the failed call, since any other library call in between may change errno.
PKGNETerrCode PKGNETbEndpSOCK::pnepSockToPkgError(const char* call) {
    return pnepSockToPkgError(call, errno);
}

// Only logs and translates; storing the result in pnErrCode is left to the caller. Taking the
// error as a parameter fixes its value before the debug output can change errno.
PKGNETerrCode PKGNETbEndpSOCK::pnepSockToPkgError(const char* call, int sysErr) {
    PNDBG("...'" << call << "' failed, error " << sysErr << ", " << std::strerror(sysErr));
    switch (sysErr) {
    // Where both names stand for one number, as on Linux, a second case label would not compile,
    // hence the condition.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return PKGNETerrCode::WOULD_BLOCK;
    case EOPNOTSUPP:
        return PKGNETerrCode::UNAVAIL;
    case EADDRINUSE:
    case EADDRNOTAVAIL:
        return PKGNETerrCode::BAD_ADDR;
    case ENETDOWN:
    case ENETUNREACH:
        return PKGNETerrCode::NET_DOWN;
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
        return PKGNETerrCode::CONN_DROP;
    case ETIMEDOUT:
        return PKGNETerrCode::TIMEOUT;
    case ECONNREFUSED:
        return PKGNETerrCode::REFUSED;
    case EHOSTDOWN:
        return PKGNETerrCode::HOST_DOWN;
    default:
        return PKGNETerrCode::SYSTEM;
    }
}

// ---------------------------------------------------------------- raw tools

PKGNETbEndpoint* PKGNETrawSOCK::pnrsNewEndpoint(int descriptor) {
    PNDBG("Create new endpoint from socket " << descriptor);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    socklen_t len = sizeof sa;
    // Besides fetching the local address, this rejects a number that is not an open socket before
    // any object is made.
    if (getsockname(descriptor, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return nullptr;
    }
    if (sa.sin_family != AF_INET) {
        PNDBG("...unsupported family: " << sa.sin_family);
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return nullptr;
    }
    PKGNETbAddress* addr = pnrsNewAddress(PKGNET_ADDR_IP_TCP, &sa, sizeof sa);
    if (addr == nullptr) {
        return nullptr;
    }
    PKGNETbEndpoint* ep = addr->pnaNewEndpoint();
    if (ep == nullptr) {
        pnErrCode = addr->pnErrCode;
        delete addr;
        return nullptr;
    }
    // The address served only to make an endpoint of the TCP type. The endpoint base keeps its own
    // copy of the origin, so the address can go.
    delete addr;
    PKGNETbEndpSOCK* sep = static_cast<PKGNETbEndpSOCK*>(ep);
    if (!sep->pnepSetOpenData(descriptor)) {
        pnErrCode = sep->pnErrCode;
        // Detaches the descriptor before the delete, so that the discarded endpoint no longer
        // refers to a socket the caller passed in.
        sep->pnepSocket = -1;
        delete sep;
        return nullptr;
    }
    if (!pnrsResetEndpoint(sep)) {
        sep->pnepSocket = -1;
        delete sep;
        return nullptr;
    }
    return sep;
}

// A result of -1 has two meanings: an unusable endpoint, with BAD_PARAM set, or a socket endpoint
// that is not open, with pnErrCode left as it was.
int PKGNETrawSOCK::pnrsEndpToSOCK(PKGNETbEndpoint* endpoint) {
    if (endpoint == nullptr || !isSocketType(endpoint->pnepAddrType)) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return -1;
    }
    return static_cast<PKGNETbEndpSOCK*>(endpoint)->pnepSocket;
}

PKGNETbAddress* PKGNETrawSOCK::pnrsNewAddress(PKGNETaddrType type, const void* sockAddr, int length) {
    PNDBG("Create a SOCKET address instance...");
    PKGNETapiControl api;
    PKGNETbAddress* addr = api.pnacNewInstance(type);
    if (addr == nullptr) {
        pnErrCode = api.pnErrCode;
        PNDBG("...can't create address, " << pnErrString());
        return nullptr;
    }
    if (!isSocketType(addr->pnaAddrType)) {
        pnErrCode = PKGNETerrCode::BAD_TYPE;
        PNDBG("..." << addr->pnaAddrType << " is not a SOCKET type");
        delete addr;
        return nullptr;
    }
    // A negative length is as unusable as one above the 16 bytes.
    if (length < 0 || length > static_cast<int>(sizeof(struct sockaddr_in)) ||
        (length > 0 && sockAddr == nullptr)) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        PNDBG("...invalid address size: " << length);
        delete addr;
        return nullptr;
    }
    // The bytes go straight into sockAddress. A length below 16 leaves the rest zero, and a length
    // of 0, which also permits a null sockAddr, gives an all-zero address. The caller owns the
    // result.
    PKGNETbAddrSOCK* saddr = static_cast<PKGNETbAddrSOCK*>(addr);
    std::memset(&saddr->sockAddress, 0, sizeof saddr->sockAddress);
    if (length > 0) {
        std::memcpy(&saddr->sockAddress, sockAddr, static_cast<size_t>(length));
    }
    PNDBG("...sockAddressP now set");
    return addr;
}

// The result points to one static structure shared by all callers: it must not be freed, and it
// has to be copied before the next call.
const struct sockaddr_in* PKGNETrawSOCK::pnrsAddrToSOCK(PKGNETbAddress* addr, int* length) {
    static struct sockaddr_in copy;
    if (addr == nullptr || length == nullptr || !isSocketType(addr->pnaAddrType)) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return nullptr;
    }
    std::memcpy(&copy, &static_cast<PKGNETbAddrSOCK*>(addr)->sockAddress, sizeof copy);
    *length = sizeof copy;
    return &copy;
}

// Brings the endpoint's record in line with what the system reports about its descriptor. Finding
// it closed still returns 1, as the conditions then say so; 0 is only for a null or non-socket
// endpoint.
int PKGNETrawSOCK::pnrsResetEndpoint(PKGNETbEndpoint* endpoint) {
    PNDBG("Updating SOCKET endpoint " << static_cast<const void*>(endpoint));
    if (endpoint == nullptr || !isSocketType(endpoint->pnepAddrType)) {
        PNDBG("...not a SOCKET endpoint");
        return 0;
    }
    PKGNETbEndpSOCK* ep = static_cast<PKGNETbEndpSOCK*>(endpoint);
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    socklen_t len = sizeof sa;
    if (getsockname(ep->pnepSocket, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        PNDBG("...not open/bound");
        if (ep->pnepSocket >= 0) {
            close(ep->pnepSocket);
        }
        ep->pnepSocket = -1;
        std::memset(&ep->pnepLocalAddr, 0, sizeof ep->pnepLocalAddr);
        ep->pnepConditions &= ~PKGNET_COND_OPEN;
    } else {
        std::memcpy(&ep->pnepLocalAddr, &sa, sizeof sa);
        ep->pnepConditions |= PKGNET_COND_OPEN;
        if (!ep->pnepUpdateBlocking()) {
            PNDBG("...can't reset blocking");
        }
    }
    std::memset(&sa, 0, sizeof sa);
    // Set again because getsockname stored its result length here, and getpeername reads it as the
    // room available.
    len = sizeof sa;
    if (ep->pnepSocket < 0 ||
        getpeername(ep->pnepSocket, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        PNDBG("...not connected");
        std::memset(&ep->pnepRemoteAddr, 0, sizeof ep->pnepRemoteAddr);
        ep->pnepConditions &= ~(PKGNET_COND_CONNECTED | PKGNET_COND_REMOTE);
    } else {
        std::memcpy(&ep->pnepRemoteAddr, &sa, sizeof sa);
        // A known peer means CONNECTED for a stream endpoint and REMOTE for a datagram one with a
        // fixed peer. pnepFlush accepts either.
        ep->pnepConditions |=
            (ep->pnepConditions & PKGNET_COND_COTS) ? PKGNET_COND_CONNECTED : PKGNET_COND_REMOTE;
    }
    return 1;
}
