// Stream (TCP) socket endpoint.
#include "pkgnetcots.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string.h>

#include "pkgnetdbg.h"

PKGNETcotsEndpSOCK::PKGNETcotsEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr,
                                       int protocol, unsigned int conditions, PKGNETsockPrintFn printFn)
    : PKGNETbEndpSOCK(type, origAddr, protocol, conditions | PKGNET_COND_COTS, printFn), pnepListening(false),
      pnepQuickAckOn(true), pnepReadAheadP(nullptr), pnepReadAheadOffset(0), pnepReadAheadCount(0),
      pnepBatchP(nullptr), pnepBatchCount(0) {}

PKGNETcotsEndpSOCK::~PKGNETcotsEndpSOCK() {
    if (pnepSocket >= 0) {
        pnepCloseAbrupt();
    }
    if (pnepReadAheadP != nullptr) {
        explicit_bzero(pnepReadAheadP, kReadAheadSize);
        delete[] pnepReadAheadP;
    }
    if (pnepBatchP != nullptr) {
        explicit_bzero(pnepBatchP, kWriteBatchSize);
        delete[] pnepBatchP;
    }
}

void PKGNETcotsEndpSOCK::pnepDropBatch() {
    if (pnepBatchCount > 0) {
        explicit_bzero(pnepBatchP, pnepBatchCount);
    }
    pnepBatchCount = 0;
}

int PKGNETcotsEndpSOCK::pnepSendBatch(int flags) {
    unsigned int sent = 0;
    while (sent < pnepBatchCount) {
        const int n = pnepSend(pnepBatchP + sent, static_cast<int>(pnepBatchCount - sent), flags);
        if (n <= 0) {
            if (n == 0) {
                pnErrCode = PKGNETerrCode::SYSTEM;
            }
            pnepDropBatch();
            return 0;
        }
        sent += static_cast<unsigned int>(n);
    }
    pnepDropBatch();
    return 1;
}

void PKGNETcotsEndpSOCK::pnepDropReadAhead() {
    if (pnepReadAheadP != nullptr && pnepReadAheadCount > 0) {
        explicit_bzero(pnepReadAheadP, kReadAheadSize);
    }
    pnepReadAheadOffset = 0;
    pnepReadAheadCount = 0;
}

int PKGNETcotsEndpSOCK::pnepTakeReadAhead(void* buffer, int max) {
    const int n = max < pnepReadAheadCount ? max : pnepReadAheadCount;
    std::memcpy(buffer, pnepReadAheadP + pnepReadAheadOffset, static_cast<size_t>(n));
    pnepReadAheadOffset += n;
    pnepReadAheadCount -= n;
    return n;
}

// A client whose system coalesces small sends holds each parcel of a long
// request until the one before is acknowledged, and this side would delay
// that acknowledgement (by up to 40 ms) while it has nothing to answer yet.
// A receive of a whole parcel or more may be such a request; a shorter one
// is a whole message of its own, whose acknowledgement rides on the answer
// (an acknowledgement of its own would only add a packet to each exchange).
// The option does not last: the system drops quick acknowledgement again on
// its own, so it is asked for after each such receive.
void PKGNETcotsEndpSOCK::pnepQuickAck(ssize_t received) {
    if (!pnepQuickAckOn || received < kLongReceive) {
        return;
    }
    int one = 1;
    if (setsockopt(pnepSocket, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one) != 0) {
        pnepQuickAckOn = false;
    }
}

void PKGNETcotsEndpSOCK::pnepDropDescriptor() {
    pnepDropReadAhead();
    pnepDropBatch();
    if (pnepSocket >= 0) {
        close(pnepSocket);
    }
    pnepSocket = -1;
    pnepListening = false;
    pnepConditions &= ~PKGNET_COND_OPEN;
    std::memset(&pnepLocalAddr, 0, sizeof pnepLocalAddr);
}

void PKGNETcotsEndpSOCK::pnepLingerClose(int onoff, int seconds) {
    struct linger lg;
    lg.l_onoff = onoff;
    lg.l_linger = seconds;
    if (setsockopt(pnepSocket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
        pnepSockToPkgError("linger");
    }
    pnepDropReadAhead();
    pnepDropBatch();
    pnepCloseDescriptor();
    pnepListening = false;
}

int PKGNETcotsEndpSOCK::pnepBind() {
    // A restarted server must be able to bind its port again at once.
    int one = 1;
    if (setsockopt(pnepSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        pnepSockToPkgError("setsockopt() for SO_REUSEADDR");
    }
    if (bind(pnepSocket, reinterpret_cast<const struct sockaddr*>(&pnepOrigAddr), sizeof pnepOrigAddr) != 0) {
        pnErrCode = pnepSockToPkgError("bind");
        pnepDropDescriptor();
        return 0;
    }
    pnepListening = true;
    return 1;
}

int PKGNETcotsEndpSOCK::pnepBindListen() {
    if (!pnepBind()) {
        return 0;
    }
    // Learn the bound address (and the port the system chose for port 0)
    // and take connection requests from now on. The accept later takes the
    // descriptor into the endpoint as usual (keep-alive, local address,
    // listen), so its steps and lines are those of an accept that binds.
    struct sockaddr_in local;
    if (!pnepGetLocal(pnepSocket, &local)) {
        pnepDropDescriptor();
        return 0;
    }
    // Connections that arrive before the accept are made from the listening
    // socket's options as they are now: keep-alive must be on already (the
    // accept sets it again and reports it).
    int one = 1;
    (void)setsockopt(pnepSocket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (listen(pnepSocket, pnepBacklog()) != 0) {
        pnErrCode = pnepSockToPkgError("listen");
        pnepDropDescriptor();
        return 0;
    }
    std::memcpy(&pnepLocalAddr, &local, sizeof local);
    return 1;
}

// The session is a request/answer dialogue of small parcels: with the
// coalescing of small sends on, an answer's last parcel waits for the peer's
// delayed acknowledgement of the one before. A descriptor that does not take
// the option (not TCP) is left as it is; nothing is reported, as the
// endpoint works either way.
void PKGNETcotsEndpSOCK::pnepNoDelay(int descriptor) {
    int one = 1;
    (void)setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int PKGNETcotsEndpSOCK::pnepBacklog() const {
    const unsigned int backlog = pnepPending - 1;
    return backlog > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(backlog);
}

int PKGNETcotsEndpSOCK::pnepOpen() {
    PNDBG("Open COTS endpoint for family " << pnepOrigAddr.sin_family << "...");
    if (pnepSocket >= 0) {
        PNDBG("...already open on " << pnepSocket);
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    int fd = socket(pnepOrigAddr.sin_family, SOCK_STREAM | SOCK_CLOEXEC, pnepProtocol);
    if (fd < 0) {
        pnErrCode = pnepSockToPkgError("socket");
        return 0;
    }
    pnepSocket = fd;
    pnepConditions |= PKGNET_COND_OPEN;
    pnepReadBlockingState(fd);
    // An endpoint that is to accept binds now, so that its real local
    // address is known (and can be reported) before the client comes.
    if (pnepPending != 0 && !pnepBindListen()) {
        return 0;
    }
    PNDBG("...endpoint is open on desc " << pnepSocket);
    return 1;
}

int PKGNETcotsEndpSOCK::pnepRemote(PKGNETbAddress*) {
    pnErrCode = PKGNETerrCode::UNAVAIL;
    return 0;
}

int PKGNETcotsEndpSOCK::pnepConnect(PKGNETbAddress* addr) {
    if (addr == nullptr) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return 0;
    }
    if (pnDebugP != nullptr) {
        *pnDebugP << "[NET] Connect to host ";
        addr->pnaPrint(pnDebugP);
        *pnDebugP << std::endl;
    }
    if (pnepRemoteAddr.sin_family != 0) {
        PNDBG("...already connected");
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    if (pnepPending != 0) {
        PNDBG("...can't connect unless pnepPending is 0");
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    int len = 0;
    struct sockaddr_in peerCopy;
    if (!pnepPeerAddr(addr, &peerCopy, &len)) {
        return 0;
    }
    if (!pnepUpdateBlocking()) {
        return 0;
    }
    if (connect(pnepSocket, reinterpret_cast<const struct sockaddr*>(&peerCopy),
                static_cast<socklen_t>(len)) != 0) {
        pnErrCode = pnepSockToPkgError("connect");
        return 0;
    }
    struct sockaddr_in local;
    if (!pnepGetLocal(pnepSocket, &local)) {
        return 0;
    }
    std::memcpy(&pnepLocalAddr, &local, sizeof local);
    std::memcpy(&pnepRemoteAddr, &peerCopy, sizeof peerCopy);
    pnepConditions |= PKGNET_COND_CONNECTED;
    pnepNoDelay(pnepSocket);
    int one = 1;
    if (setsockopt(pnepSocket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
        pnepSockToPkgError("setsockopt() for SO_KEEPALIVE");
    } else {
        pnepConditions |= PKGNET_COND_KEEPALIVE;
    }
    return 1;
}

// Steps shared by both accepts before the accept call: order checks, the
// bind when the open did not bind already, and taking the descriptor in
// (keep-alive, local address, listen). 0, or -1 on failure.
int PKGNETcotsEndpSOCK::pnepAcceptOne() {
    if (!(pnepConditions & PKGNET_COND_OPEN)) {
        PNDBG("...endpoint isn't open");
        pnErrCode = PKGNETerrCode::ORDER;
        return -1;
    }
    if (pnepConditions & PKGNET_COND_CONNECTED) {
        PNDBG("...can't accept on connected endpoint");
        pnErrCode = PKGNETerrCode::ORDER;
        return -1;
    }
    if (pnepPending == 0) {
        PNDBG("...can't accept with 0 pending count");
        pnErrCode = PKGNETerrCode::ORDER;
        return -1;
    }
    if (!pnepListening && !pnepBind()) {
        return -1;
    }
    if (!pnepSetOpenData(pnepSocket)) {
        pnepDropDescriptor();
        return -1;
    }
    return 0;
}

int PKGNETcotsEndpSOCK::pnepAccept() {
    PNDBG("Accept a connection request (this endpoint)...");
    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    if (pnepAcceptOne() < 0) {
        return 0;
    }
    if (pnDebugP != nullptr) {
        *pnDebugP << "[NET] ...accept on address: ";
        if (pnepPrintFn != nullptr) {
            pnepPrintFn(pnDebugP, &pnepLocalAddr, pnepProtocol);
        }
        *pnDebugP << std::endl;
    }
    if (!pnepUpdateBlocking()) {
        return 0;
    }
    socklen_t plen = sizeof peer;
    int fd = accept4(pnepSocket, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) {
        pnErrCode = pnepSockToPkgError("accept");
        return 0;
    }
    std::memcpy(&pnepRemoteAddr, &peer, sizeof peer);
    close(pnepSocket);
    pnepDropReadAhead();
    pnepSocket = fd;
    pnepListening = false;
    // The accepted socket starts blocking whatever the listener was.
    pnepReadBlockingState(fd);
    pnepNoDelay(fd);
    pnepConditions |= PKGNET_COND_CONNECTED;
    return 1;
}

PKGNETbEndpoint* PKGNETcotsEndpSOCK::pnepAcceptNew() {
    PNDBG("Accept a connection request (new endpoint)...");
    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    if (pnepAcceptOne() < 0) {
        return nullptr;
    }
    if (!pnepUpdateBlocking()) {
        return nullptr;
    }
    socklen_t plen = sizeof peer;
    int fd = accept4(pnepSocket, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (fd < 0) {
        pnErrCode = pnepSockToPkgError("accept");
        return nullptr;
    }
    struct sockaddr_in local;
    if (!pnepGetLocal(fd, &local)) {
        close(fd);
        return nullptr;
    }
    PKGNETcotsEndpSOCK* ep = new PKGNETcotsEndpSOCK(pnepAddrType, &pnepLocalAddr, pnepProtocol,
                                                    PKGNET_COND_CONNECTED, pnepPrintFn);
    ep->pnepSocket = fd;
    ep->pnepReadBlockingState(fd);
    pnepNoDelay(fd);
    std::memcpy(&ep->pnepLocalAddr, &local, sizeof local);
    std::memcpy(&ep->pnepRemoteAddr, &peer, sizeof peer);
    return ep;
}

// A read smaller than kReadAheadSize receives up to that size and keeps
// what the caller did not ask for, so that the next reads are served from
// it without a system call; bytes kept are always handed over first, and
// only when none are kept does a read wait. A larger read receives into the
// caller's buffer directly. Either way a read returns as soon as any byte
// is there, and the lines written are those of one receive of max bytes.
int PKGNETcotsEndpSOCK::pnepRead(void* buffer, int max) {
    PNDBG("Read max of " << max << " bytes");
    if (!pnepIoReady(buffer, max)) {
        return -1;
    }
    ssize_t n;
    if (max > 0 && pnepReadAheadCount > 0) {
        n = pnepTakeReadAhead(buffer, max);
    } else if (max == 0 || max >= kReadAheadSize) {
        n = recv(pnepSocket, buffer, static_cast<size_t>(max), 0);
        if (n < 0) {
            pnErrCode = pnepSockToPkgError("recv");
            return -1;
        }
        pnepQuickAck(n);
    } else {
        if (pnepReadAheadP == nullptr) {
            pnepReadAheadP = new unsigned char[kReadAheadSize];
        }
        n = recv(pnepSocket, pnepReadAheadP, kReadAheadSize, 0);
        if (n < 0) {
            pnErrCode = pnepSockToPkgError("recv");
            return -1;
        }
        pnepQuickAck(n);
        if (n > 0) {
            pnepReadAheadOffset = 0;
            pnepReadAheadCount = static_cast<int>(n);
            n = pnepTakeReadAhead(buffer, max);
        }
    }
    PNDBG("...read " << n << " bytes");
    return static_cast<int>(n);
}

// A write with the more-follows hint is held, in blocking mode, with the
// hinted writes before it, and the first write without the hint sends them
// and itself in one send; the lines written are those of one send per write.
// A held write counts as written: should the later send fail, that write
// fails, and with it the run of parcels it ends. In non-blocking mode, and
// for a write too big to hold, the hint only becomes MSG_MORE, which lets
// the system hold a part-filled segment for the bytes that follow.
int PKGNETcotsEndpSOCK::pnepWrite(const void* buffer, int length) {
    // The hint is for this write only.
    const bool more = pnepMoreFollows != 0;
    pnepMoreFollows = 0;
    PNDBG("Write " << length << " bytes");
    if (!(pnepConditions & PKGNET_COND_CONNECTED)) {
        pnErrCode = PKGNETerrCode::ORDER;
        PNDBG("...not connected");
        return -1;
    }
    if (!pnepIoReady(buffer, length)) {
        return -1;
    }
    const unsigned int len = static_cast<unsigned int>(length);
    const bool blocking = (pnPkgOptions & PKGNET_OPT_BLOCKING) != 0;
    if (!more || !blocking || len > kWriteBatchSize) {
        if (pnepBatchCount > 0 && pnepBatchCount + len <= kWriteBatchSize && !more) {
            // The end of a run: the held bytes and these in one send.
            std::memcpy(pnepBatchP + pnepBatchCount, buffer, len);
            pnepBatchCount += len;
            return pnepSendBatch(0) ? length : -1;
        }
        if (pnepBatchCount > 0 && !pnepSendBatch(MSG_MORE)) {
            return -1;
        }
        return pnepSend(buffer, length, more ? MSG_MORE : 0);
    }
    if (pnepBatchCount + len > kWriteBatchSize && !pnepSendBatch(MSG_MORE)) {
        return -1;
    }
    if (pnepBatchP == nullptr) {
        pnepBatchP = new unsigned char[kWriteBatchSize];
    }
    std::memcpy(pnepBatchP + pnepBatchCount, buffer, len);
    pnepBatchCount += len;
    return length;
}

void PKGNETcotsEndpSOCK::pnepClose() {
    PNDBG("Graceful network close of " << pnepSocket);
    pnepConditions &= ~PKGNET_COND_OPEN;
    if (pnepSocket < 0) {
        pnepConditions &= ~PKGNET_COND_CONNECTED;
        return;
    }
    pnepFlush();
    // Held bytes count as written: a graceful close still sends them.
    if (pnepBatchCount > 0 && (pnepConditions & PKGNET_COND_CONNECTED)) {
        pnepSendBatch(0);
    }
    pnepConditions &= ~PKGNET_COND_CONNECTED;
    pnepLingerClose((pnPkgOptions & PKGNET_OPT_BLOCKING) ? 1 : 0, 1);
}

void PKGNETcotsEndpSOCK::pnepCloseAbrupt() {
    PNDBG("Abrupt network close of " << pnepSocket);
    pnepConditions &= ~(PKGNET_COND_OPEN | PKGNET_COND_CONNECTED);
    if (pnepSocket < 0) {
        return;
    }
    pnepLingerClose(1, 0);
}

int PKGNETcotsEndpSOCK::pnepSetOpenData(int descriptor) {
    PNDBG("Setting data for descriptor " << descriptor);
    int one = 1;
    if (setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
        pnepSockToPkgError("setsockopt() for SO_KEEPALIVE");
    } else {
        pnepConditions |= PKGNET_COND_KEEPALIVE;
    }
    struct sockaddr_in local;
    if (!pnepGetLocal(descriptor, &local)) {
        return 0;
    }
    std::memcpy(&pnepLocalAddr, &local, sizeof local);
    PNDBG("...pending count is " << pnepPending);
    if (pnepPending != 0) {
        if (listen(descriptor, pnepBacklog()) != 0) {
            pnErrCode = pnepSockToPkgError("listen");
            return 0;
        }
    } else {
        // An adopted descriptor is already the client's connection (handed
        // over by the super-server).
        pnepNoDelay(descriptor);
    }
    pnepDropReadAhead();
    pnepDropBatch();
    pnepSocket = descriptor;
    // The descriptor may come from outside in any blocking state: remember
    // its real state so that the next update sets the package's mode.
    pnepReadBlockingState(descriptor);
    pnepConditions |= PKGNET_COND_OPEN;
    PNDBG("...endpoint is bound on desc " << descriptor);
    return 1;
}
