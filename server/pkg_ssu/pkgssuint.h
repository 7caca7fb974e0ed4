// Internals shared by the set-up kinds: diagnostic lines and the check of a
// connected peer against a configured remote address.
#ifndef VESK_PKGSSUINT_H
#define VESK_PKGSSUINT_H

#include "pkgssu.h"

#define PSSDBG(expr)                                                     \
    do {                                                                 \
        if (PKGSSUbPkg::pspDebugP != nullptr) {                          \
            *PKGSSUbPkg::pspDebugP << "[SSU] " << expr << std::endl;     \
        }                                                                \
    } while (0)

// Writes "[SSU] " text, the endpoint's description and an end of line.
void pssDebugEndpoint(const char* text, PKGNETbEndpoint* endpoint);

// 1 when the peer of a connected stream endpoint matches the configured
// remote address (host 0.0.0.0 and port 0 in the configured address match
// any host and any port). A mismatch is logged as a refused client.
int pssPeerAllowed(PKGNETbEndpoint* endpoint, PKGNETbAddress* configured);

#endif
