// Running one start-up kind in a child process and reporting what it did.
#ifndef VESK_SSUTESTKIT_H
#define VESK_SSUTESTKIT_H

#include <sstream>
#include <string>

#include "pkgnet.h"
#include "pkgssu.h"
#include "server/pkg_net/nettestutil.h"

namespace ssutest {

// In the child: creates the kind, initialises it and takes the endpoint.
// The report holds "INIT <n>", "EP none" or "EP <conditions hex>", the
// set-up package's debug lines, and with a stream endpoint the endpoint
// writes "ready" to its client. Exit status 0 when an endpoint was made.
inline int runKind(const char* kind, bool secondCalls = false) {
    std::ostringstream dbg;
    PKGSSUbPkg::pspDebugP = &dbg;
    PKGSSUbServer* s = PKGSSUbServer::pssNewInstance(kind);
    if (s == nullptr) {
        nettest::Child::report("NOINSTANCE\n");
        return 2;
    }
    const int ok = s->pssInitialize();
    std::string r = "INIT " + std::to_string(ok) + "\n";
    PKGNETbEndpoint* ep = ok ? s->pssNewLocalEndpoint() : nullptr;
    if (ep == nullptr) {
        r += "EP none\n";
    } else {
        std::ostringstream hex;
        hex << std::hex << ep->pnepConditions;
        r += "EP " + hex.str() + "\n";
        if (ep->pnepConditions & 0x04) {
            ep->pnepWrite("ready", 5);
        }
    }
    if (secondCalls) {
        std::ostringstream dbg2;
        PKGSSUbPkg::pspDebugP = &dbg2;
        const int again = s->pssInitialize();
        PKGNETbEndpoint* ep2 = s->pssNewLocalEndpoint();
        r += "AGAIN " + std::to_string(again) + " " + (ep2 ? "ep" : "none") + "\n";
        r += "AGAINLOG " + dbg2.str();
        delete ep2;
        PKGSSUbPkg::pspDebugP = &dbg;
    }
    r += "LOG\n" + dbg.str();
    nettest::Child::report(r);
    PKGSSUbPkg::pspDebugP = nullptr;
    delete ep;
    delete s;
    return ep != nullptr ? 0 : 1;
}

inline bool contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

} // namespace ssutest

#endif
