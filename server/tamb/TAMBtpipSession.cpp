/*
 * Sets up the secure session and keeps its service in one file-level pointer for later callers.
 * Startup first waits for a session on the named service, then registers the three security
 * methods, and only then allows encryption and makes the two streams. The pointer is set after the
 * last step that is checked for failure, so a failed startup leaves it as it was.
 */
#include "TAMBtpipSession.h"

#include "PKGLOGdebug.h"
#include "TAMBkekConstant.h"
#include "TPIPStream.h"
#include "TPIPendpPKGNET.h"
#include "pkgnet.h"

namespace {
// The application service of the session; like the transport endpoint it
// lives until the process ends.
TPIPservice* tambTpipServiceP = nullptr;

const unsigned char* kekSetting() {
    // Static, because the caller receives a pointer to these bytes; the exchange method's
    // constructor copies the three of them.
    static unsigned char kek[3];
    if (tambKekConstant(kek) < 0) {
        PLD_LOG("KekConstant of [tamb] is not six hexadecimal digits; using 000000");
    }
    return kek;
}
} // namespace

TAMBsecureMethods::TAMBsecureMethods() : tsmExchange(kekSetting()), tsmEncrypt(1, 1) {}

TPIPendpPKGNET* tambTpipStartup(TAMBsecureMethods& methods, PKGNETbEndpoint* net, const char* serviceName,
                                PTransportStream** inStreamP, PTransportStream** outStreamP) {
    const char* name = serviceName != nullptr ? serviceName : "[zol]ps_morlant";
    PLD_LOG("Create service class for " << name);
    TPIPservice* service = new TPIPservice(name, 1, 1);
    TPIPendpPKGNET* ep = new TPIPendpPKGNET(net);
    PLD_LOG("Wait for session connect to " << service->tpsName << "...");
    if (!ep->tpeCoreWaitForSession(service)) {
        PLD_LOG("Couldn't establish a session, " << ep->tpErrString());
        delete ep;
        delete service;
        return nullptr;
    }
    PLD_LOG("Session ready: run version " << service->tpsEnabledVersion << ", service ID "
                                          << service->tpsServiceID);
    // The chain stops at the first method that is refused, and one refusal gives up the whole
    // session.
    if (!ep->tpeExchangeMethod(&methods.tsmExchange) || !ep->tpeEncryptMethod(&methods.tsmEncrypt) ||
        !ep->tpeChaseMethod(&methods.tsmChase)) {
        PLD_LOG("Unable to set security methods");
        delete ep;
        delete service;
        return nullptr;
    }
    // From now on parcels go out encrypted as soon as a key exchange has
    // put an encryption method in force.
    ep->tpeEncryptAllowed = 1;
    tambTpipServiceP = service;
    *inStreamP = new TPIPStream(service, 1);
    *outStreamP = new TPIPStream(service, 0);
    return ep;
}

void tambTpipGracefulClose(TPIPendpPKGNET* ep) {
    if (ep != nullptr && ep->tpeNetEndpointP != nullptr)
        ep->tpeNetEndpointP->pnepClose();
}

void tambTpipSetDebug() {
    // The channel is tested only at this call, so a later channel change needs another call to
    // take effect.
    TPIPbPackage::tpDebugP = PKGLOGdebug::pldOn(DBGCH_NETPKG) ? PKGLOGdebug::pldStreamP : nullptr;
}

TPIPservice* tambTpipService() {
    return tambTpipServiceP;
}
