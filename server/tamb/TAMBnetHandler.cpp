// Network handler: options, debug routing, and the session set-up from the
// start-up kind's endpoint, plain here or secure through TAMBtpipSession.
#include "TAMBnetHandler.h"

#include <cstdlib>
#include <cstring>

#include "PKGLOGdebug.h"
#include "PKGNETStream.h"
#include "TAMBtpipSession.h"
#include "obstream.h"
#include "pkgnet.h"
#include "pkgssu.h"

namespace {
// The endpoint under the session, for pnhGracefulClose: the transport
// endpoint in secure mode, the network endpoint in plain mode. Kept at file
// level because it lives until the process ends, past the handler: an abrupt
// ending leaves it open for the system to close.
TPIPendpPKGNET* tambTPIPEndpointP = nullptr;
PKGNETbEndpoint* tambPKGNETEndpointP = nullptr;

std::ostream* channelStream(int channel) {
    return PKGLOGdebug::pldOn(channel) ? PKGLOGdebug::pldStreamP : nullptr;
}
} // namespace

TAMBnetHandler::TAMBnetHandler()
    : pnhInStreamP(nullptr), pnhOutStreamP(nullptr), pnhUseTPIP(1), pnhServiceName(nullptr) {}

TAMBnetHandler::~TAMBnetHandler() {
    delete pnhInStreamP;
    delete pnhOutStreamP;
    pnhInStreamP = pnhOutStreamP = nullptr;
    std::free(pnhServiceName);
    pnhServiceName = nullptr;
}

void TAMBnetHandler::pnhSetDebug() {
    PKGNETbNetPack::pnDebugP = channelStream(DBGCH_NETPKG);
    tambTpipSetDebug();
}

int TAMBnetHandler::pnhOption(const char* option) {
    if (!option)
        return 1;
    if (std::strncmp(option, "notpip", 6) == 0) {
        pnhUseTPIP = 0;
        return 1;
    }
    if (std::strncmp(option, "tpip=", 5) == 0) {
        char* copy = strdup(option + 5);
        if (!copy)
            return 0;
        std::free(pnhServiceName);
        pnhServiceName = copy;
        return 1;
    }
    return 0;
}

int TAMBnetHandler::pnhStartupSet(const char* kind) {
    // The session methods' prototypes, made in both modes (they draw the
    // process's first random bytes); the endpoint keeps clones of them.
    TAMBsecureMethods methods;
    if (kind == nullptr)
        kind = "ssl";
    PKGSSUbServer* setup = PKGSSUbServer::pssNewInstance(kind);
    if (setup == nullptr) {
        PLD_LOG("Can't create new startup class");
        return 0;
    }
    PKGSSUbPkg::pspDebugP = channelStream(DBGCH_SSUPKG);
    if (!setup->pssInitialize()) {
        PLD_LOG("Can't initialize startup class");
        delete setup;
        return 0;
    }
    PKGNETbEndpoint* endpoint = setup->pssNewLocalEndpoint();
    if (endpoint == nullptr) {
        PLD_LOG("Can't open local endpoint");
        delete setup;
        return 0;
    }
    delete setup;

    // A session needs a byte stream: the object stream and the parcel reader
    // read a message in chunks of their own choosing, while a datagram
    // endpoint hands out one datagram per read. Refused here, before any
    // client is waited for.
    if ((endpoint->pnepConditions & PKGNET_COND_COTS) == 0) {
        PLD_LOG("A datagram endpoint cannot carry a session; use a stream (IP_TCP) address");
        delete endpoint;
        return 0;
    }

    if (pnhUseTPIP) {
        tambTPIPEndpointP = tambTpipStartup(methods, endpoint, pnhServiceName, &pnhInStreamP, &pnhOutStreamP);
        return tambTPIPEndpointP != nullptr ? 1 : 0;
    }
    return pnhStartupPlain(endpoint);
}

int TAMBnetHandler::pnhStartupPlain(PKGNETbEndpoint* endpoint) {
    if (endpoint->pnepAddrType == PKGNET_ADDR_FAMILY2_A) {
        if (!endpoint->pnepEncrypt(1)) {
            PLD_LOG("Can't encrypt, " << endpoint->pnErrString());
            delete endpoint;
            return 0;
        }
        PLD_LOG("Encryption is enabled");
    } else {
        PLD_LOG("WARNING: Encryption is not available!");
    }
    tambPKGNETEndpointP = endpoint;
    pnhInStreamP = new PKGNETStream(endpoint, 1);
    pnhOutStreamP = new PKGNETStream(endpoint, 0);
    return 1;
}

PKGNETbEndpoint* TAMBnetHandler::pnhPlainEndpoint() const {
    return tambPKGNETEndpointP;
}

void TAMBnetHandler::pnhGracefulClose() {
    if (pnhUseTPIP) {
        tambTpipGracefulClose(tambTPIPEndpointP);
        return;
    }
    if (tambPKGNETEndpointP != nullptr)
        tambPKGNETEndpointP->pnepClose();
}
