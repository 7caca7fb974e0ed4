// Datagram (UDP) socket endpoint.
#include "pkgnetclts.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkgnetdbg.h"

// Opens nothing itself; the descriptor comes later, from pnepOpen or pnepSetOpenData.
PKGNETcltsEndpSOCK::PKGNETcltsEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr,
                                       int protocol, unsigned int conditions, PKGNETsockPrintFn printFn)
    : PKGNETbEndpSOCK(type, origAddr, protocol, conditions, printFn) {}

PKGNETcltsEndpSOCK::~PKGNETcltsEndpSOCK() {
    // During destruction a virtual call runs this class's version, so an override in a further
    // derived class would not be reached from here.
    if (pnepSocket >= 0) {
        pnepCloseAbrupt();
    }
}

// The new descriptor stays in fd until pnepSetOpenData has taken it. Up to then pnepSocket is
// negative, so each failing step has to close fd itself.
int PKGNETcltsEndpSOCK::pnepOpen() {
    PNDBG("Open CLTS endpoint for family " << pnepOrigAddr.sin_family << "...");
    if (pnepSocket >= 0) {
        PNDBG("...already open on " << pnepSocket);
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    int fd = socket(pnepOrigAddr.sin_family, SOCK_DGRAM | SOCK_CLOEXEC, pnepProtocol);
    if (fd < 0) {
        pnErrCode = pnepSockToPkgError("socket");
        return 0;
    }
    // Binding comes before pnepSetOpenData, which reads the local address back; with port 0 the
    // system chooses the port here.
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&pnepOrigAddr), sizeof pnepOrigAddr) != 0) {
        pnErrCode = pnepSockToPkgError("bind");
        close(fd);
        return 0;
    }
    if (!pnepSetOpenData(fd)) {
        close(fd);
        return 0;
    }
    return 1;
}

// Takes in a descriptor that is already bound. On failure it is neither stored nor closed, so it
// still belongs to the caller.
int PKGNETcltsEndpSOCK::pnepSetOpenData(int descriptor) {
    PNDBG("Setting data for descriptor " << descriptor);
    if (pnepSocket >= 0) {
        PNDBG("...already open on " << pnepSocket);
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    int one = 1;
    // A refused broadcast option is reported but does not stop the open.
    if (setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        pnepSockToPkgError("setsockopt() for SO_BROADCAST");
    }
    struct sockaddr_in local;
    if (!pnepGetLocal(descriptor, &local)) {
        return 0;
    }
    std::memcpy(&pnepLocalAddr, &local, sizeof local);
    // Stored only after the last step that can fail, so a failed call leaves the endpoint closed.
    pnepSocket = descriptor;
    pnepReadBlockingState(descriptor);
    pnepConditions |= PKGNET_COND_OPEN;
    PNDBG("...endpoint is bound on desc " << descriptor);
    return 1;
}

// Null only drops the remote flag, and succeeds even on a closed endpoint; pnepWrite then refuses
// with ORDER until a remote is set again.
int PKGNETcltsEndpSOCK::pnepRemote(PKGNETbAddress* addr) {
    if (addr == nullptr) {
        PNDBG("Clear remote CLTS address");
        pnepConditions &= ~PKGNET_COND_REMOTE;
        return 1;
    }
    PNDBG("Set remote CLTS address");
    if (pnepSocket < 0) {
        PNDBG("...endpoint is not open");
        pnErrCode = PKGNETerrCode::ORDER;
        return 0;
    }
    PNDBG("...add/replace address");
    int len = 0;
    struct sockaddr_in peerCopy;
    if (!pnepPeerAddr(addr, &peerCopy, &len)) {
        return 0;
    }
    // Connecting a datagram socket sends nothing. It fixes the default destination and lets in
    // only datagrams from that peer, which is why pnepRead can use plain recv afterwards.
    if (connect(pnepSocket, reinterpret_cast<const struct sockaddr*>(&peerCopy),
                static_cast<socklen_t>(len)) != 0) {
        pnErrCode = pnepSockToPkgError("connect");
        return 0;
    }
    // Copied only after connect succeeded, so a failed replacement keeps the former address and
    // flag.
    std::memcpy(&pnepRemoteAddr, &peerCopy, sizeof peerCopy);
    pnepConditions |= PKGNET_COND_REMOTE;
    return 1;
}

// Datagrams have no connection to set up; the peer is named through pnepRemote or learned by
// pnepRead.
int PKGNETcltsEndpSOCK::pnepConnect(PKGNETbAddress*) {
    pnErrCode = PKGNETerrCode::UNAVAIL;
    return 0;
}

int PKGNETcltsEndpSOCK::pnepAccept() {
    pnErrCode = PKGNETerrCode::UNAVAIL;
    return 0;
}

PKGNETbEndpoint* PKGNETcltsEndpSOCK::pnepAcceptNew() {
    pnErrCode = PKGNETerrCode::UNAVAIL;
    return nullptr;
}

// Returns a positive length or -1, never 0, as empty datagrams are skipped. Without a remote, the
// sender of the first datagram that fits becomes the remote.
int PKGNETcltsEndpSOCK::pnepRead(void* buffer, int max) {
    PNDBG("Read max of " << max << " bytes");
    if (!pnepIoReady(buffer, max)) {
        return -1;
    }
    pnErrCode = PKGNETerrCode::NONE;
    for (;;) {
        struct sockaddr_in from;
        std::memset(&from, 0, sizeof from);
        // Set afresh in each round, because recvfrom overwrites it with the length of the sender's
        // address.
        socklen_t flen = sizeof from;
        const bool haveRemote = (pnepConditions & PKGNET_COND_REMOTE) != 0;
        // MSG_TRUNC makes the call report the datagram's real length, so a
        // datagram that does not fit is noticed instead of silently cut.
        ssize_t n;
        if (haveRemote) {
            n = recv(pnepSocket, buffer, static_cast<size_t>(max), MSG_TRUNC);
        } else {
            n = recvfrom(pnepSocket, buffer, static_cast<size_t>(max), MSG_TRUNC,
                         reinterpret_cast<struct sockaddr*>(&from), &flen);
        }
        if (n < 0) {
            pnErrCode = pnepSockToPkgError("recv/recvfrom");
            return -1;
        }
        if (n == 0) {
            // An empty datagram carries nothing; it is not the end of the
            // session (a datagram peer cannot "close").
            PNDBG("...empty datagram skipped");
            // In non-blocking mode the next receive may find nothing waiting, and the read then
            // ends with that error.
            continue;
        }
        // With max 512 and a datagram of 600 bytes, n is 600 while the buffer holds the first 512;
        // the rest is lost. The receive itself succeeded and set no errno, so EMSGSIZE is passed
        // explicitly.
        if (n > max) {
            PNDBG("...datagram of " << n << " bytes is longer than " << max << " bytes");
            pnErrCode = pnepSockToPkgError("recv/recvfrom", EMSGSIZE);
            return -1;
        }
        if (!haveRemote) {
            // If this connect fails, the datagram is still returned, with the error left in
            // pnErrCode; the flag stays off, so the next read tries again with its own sender.
            if (connect(pnepSocket, reinterpret_cast<const struct sockaddr*>(&from), flen) != 0) {
                pnErrCode = pnepSockToPkgError("connect");
            } else {
                std::memcpy(&pnepRemoteAddr, &from, sizeof from);
                pnepConditions |= PKGNET_COND_REMOTE;
                if (pnDebugP != nullptr) {
                    *pnDebugP << "[NET] ...remote taken from sender ";
                    if (pnepPrintFn != nullptr) {
                        pnepPrintFn(pnDebugP, &pnepRemoteAddr, pnepProtocol);
                    }
                    *pnDebugP << std::endl;
                }
            }
        }
        PNDBG("...read " << n << " bytes");
        return static_cast<int>(n);
    }
}

int PKGNETcltsEndpSOCK::pnepWrite(const void* buffer, int length) {
    PNDBG("Write " << length << " bytes");
    // An endpoint opened without a remote can therefore answer only after a read has supplied one.
    if (!(pnepConditions & PKGNET_COND_REMOTE)) {
        PNDBG("...no remote set");
        pnErrCode = PKGNETerrCode::ORDER;
        return -1;
    }
    if (!pnepIoReady(buffer, length)) {
        return -1;
    }
    pnErrCode = PKGNETerrCode::NONE;
    return pnepSend(buffer, length);
}

// The remote flag is cleared last, since the flush still needs it. A second call finds no
// descriptor and only clears flags.
void PKGNETcltsEndpSOCK::pnepClose() {
    PNDBG("Close network on " << pnepSocket);
    pnepConditions &= ~PKGNET_COND_OPEN;
    if (pnepSocket < 0) {
        pnepConditions &= ~PKGNET_COND_REMOTE;
        return;
    }
    // Without a remote the flush fails with ORDER, which stays as the code.
    pnepFlush();
    pnepCloseDescriptor();
    pnepConditions &= ~PKGNET_COND_REMOTE;
}

// There is no connection to reset, so this is the ordinary close, flush included.
void PKGNETcltsEndpSOCK::pnepCloseAbrupt() {
    pnepClose();
}
