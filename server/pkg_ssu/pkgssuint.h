// Internals shared by the set-up kinds: diagnostic lines and the check of a
// connected peer against a configured remote address.
#ifndef VESK_PKGSSUINT_H
#define VESK_PKGSSUINT_H

#include <cstdio>
#include <string>

#include "pkgssu.h"

#define PSSDBG(expr)                                                                                         \
    do {                                                                                                     \
        if (PKGSSUbPkg::pspDebugP != nullptr) {                                                              \
            *PKGSSUbPkg::pspDebugP << "[SSU] " << expr << std::endl;                                         \
        }                                                                                                    \
    } while (0)

// Writes "[SSU] " text, the endpoint's description and an end of line.
void pssDebugEndpoint(const char* text, PKGNETbEndpoint* endpoint);

// 1 when the peer of a connected stream endpoint matches the configured
// remote address (host 0.0.0.0 and port 0 in the configured address match
// any host and any port). A mismatch is logged as a refused client.
int pssPeerAllowed(PKGNETbEndpoint* endpoint, PKGNETbAddress* configured);

// Accepts the client of a listening stream endpoint. Without a configured
// peer the first client is taken on the endpoint itself (pnepAccept), and
// the endpoint is returned. With one, clients are accepted one by one on
// new endpoints; a client from elsewhere is logged, its connection closed,
// and the wait goes on, so a stranger cannot take the place of the real
// client. The configured client's endpoint is returned and the listening
// endpoint deleted. Null (the listener kept) when an accept fails.
PKGNETbEndpoint* pssAcceptClient(PKGNETbEndpoint* listener, PKGNETbAddress* configured);

// Reads one line from fp into line, without its end of line, keeping at
// most max characters: the rest of a longer line is read and dropped, and
// *tooLong is set. *ended tells that the input's end (not a '\n') ended the
// line. false when the input ended before any character of a line.
bool pssReadLine(FILE* fp, unsigned int max, std::string& line, bool* tooLong, bool* ended);

#endif
