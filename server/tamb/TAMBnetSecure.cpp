// Secure half of the network handler: the session over the secure transport
// (TAMBtpipSession.h) on the start-up kind's endpoint.
#include "PKGLOGdebug.h"
#include "TAMBnetHandler.h"
#include "TAMBtpipSession.h"
#include "TPIPendpPKGNET.h"
#include "pkgnet.h"

void TAMBnetHandler::pnhSetDebugSecure() { tambTpipSetDebug(); }

int TAMBnetHandler::pnhStartupSecure(PKGNETbEndpoint* endpoint) {
    TAMBsecureMethods* methods = tambTpipMethods();
    if (methods == nullptr) {
        // pnhStartupSet makes the prototypes before anything else.
        PLD_LOG("Unable to set security methods");
        delete endpoint;
        return 0;
    }
    tambTPIPEndpointP =
        tambTpipStartup(*methods, endpoint, pnhServiceName, &pnhInStreamP, &pnhOutStreamP);
    return tambTPIPEndpointP != nullptr ? 1 : 0;
}

void TAMBnetHandler::pnhGracefulCloseSecure() { tambTpipGracefulClose(tambTPIPEndpointP); }
