// The secure session under the network handler: the methods offered to the
// client, the session over the secure transport and its graceful close.
#pragma once

#include "TPIPchaseSHS.h"
#include "TPIPencryptDES.h"
#include "TPIPexchangeTAMB.h"

class PKGNETbEndpoint;
class PTransportStream;
class TPIPendpPKGNET;

// The three method prototypes. Making them draws the process's first random
// bytes (the DES method's send sequence), in plain mode too; the key-exchange
// method takes the [tamb] KekConstant setting.
struct TAMBsecureMethods {
    TAMBsecureMethods();
    TPIPexchangeTAMB tsmExchange;
    TPIPencryptDES tsmEncrypt;
    TPIPchaseSHS tsmChase;
};

// Establishes the secure session over the network endpoint, which the new
// transport endpoint takes over: waits for the client's session request for
// the service (null = "[zol]ps_morlant"), registers the methods and makes
// the two streams. The endpoint registers clones of the methods, which need
// not outlive the call. Returns the transport endpoint (it and the service live
// until the process ends), or null when the session could not be
// established; nothing of it is left then, the network endpoint included.
TPIPendpPKGNET* tambTpipStartup(TAMBsecureMethods& methods, PKGNETbEndpoint* net, const char* serviceName,
                                PTransportStream** inStreamP, PTransportStream** outStreamP);

// Closes the network endpoint under the transport endpoint gracefully.
void tambTpipGracefulClose(TPIPendpPKGNET* ep);

// Points the transport package's debug output at the debug log while
// channel 16 is on.
void tambTpipSetDebug();

// The application service of the established session, or null.
class TPIPservice;
TPIPservice* tambTpipService();
