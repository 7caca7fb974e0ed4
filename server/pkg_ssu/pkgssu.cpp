// Set-up package frame: the factory of the start-up kinds, the inherited-
// socket kind "inet" and the messaging kind "sd".
#include <cstring>

#include "pkgnetsock.h"
#include "pkgssucli.h"
#include "pkgssufile.h"
#include "pkgssuinet.h"
#include "pkgssuint.h"
#include "pkgssussl.h"

// Turns a start-up kind into a set-up object and, for inet, into a local endpoint: pssNewInstance
// builds the object, pssInitialize opens the endpoint, and pssNewLocalEndpoint passes it to the
// caller. The free functions screen clients against a configured address, read bounded lines and
// trace to the shared stream pspDebugP, where null means silence. File-level flags make the
// factory and the inet and sd initialisations one-shot for the whole process.
std::ostream* PKGSSUbPkg::pspDebugP = nullptr;

namespace {
// These flags are set but never cleared, so a failed attempt can't be repeated in the same
// process, not even through a new object.
bool factoryUsed = false;
bool inetInitDone = false;
bool sdInitDone = false;
} // namespace

PKGSSUbServer* PKGSSUbServer::pssNewInstance(const char* kind) {
    if (factoryUsed) {
        return nullptr;
    }
    // Set before kind is examined, so a null or unknown kind also uses up the one call that could
    // succeed.
    factoryUsed = true;
    if (kind == nullptr) {
        return nullptr;
    }
    if (std::strcmp(kind, "cli") == 0) {
        return new PKGSSUserverCLI();
    }
    if (std::strcmp(kind, "ssl") == 0) {
        return new PKGSSUserverSSL();
    }
    if (std::strcmp(kind, "inet") == 0) {
        return new PKGSSUserverINET();
    }
    if (std::strcmp(kind, "file") == 0) {
        return new PKGSSUserverFILE(nullptr);
    }
    if (std::strcmp(kind, "sd") == 0) {
        return new PKGSSUserverSD();
    }
    if (std::strncmp(kind, "file=", 5) == 0) {
        // The constructor gets a pointer into the caller's string: "file=abc" passes "abc", and
        // "file=" passes an empty string, unlike the null of plain "file".
        return new PKGSSUserverFILE(kind + 5);
    }
    return nullptr;
}

void pssDebugEndpoint(const char* text, PKGNETbEndpoint* endpoint) {
    if (PKGSSUbPkg::pspDebugP == nullptr) {
        return;
    }
    *PKGSSUbPkg::pspDebugP << "[SSU] " << text;
    if (endpoint != nullptr) {
        endpoint->pnepPrint(PKGSSUbPkg::pspDebugP);
    }
    *PKGSSUbPkg::pspDebugP << std::endl;
}

int pssPeerAllowed(PKGNETbEndpoint* endpoint, PKGNETbAddress* configured) {
    if (configured == nullptr) {
        return 1;
    }
    PKGNETbAddress* peer = endpoint->pnepNewRemoteInstance();
    int allowed = 0;
    // Only two-level addresses can match, level 0 as host and level 1 as port. A missing peer
    // address, another level count or unequal raw lengths leave allowed at 0.
    if (peer != nullptr && peer->pnaLevels() == configured->pnaLevels() && configured->pnaLevels() == 2) {
        unsigned int hl = 0, pl = 0, chl = 0, cpl = 0;
        const void* host = peer->pnaRawAddr(0, &hl);
        const void* port = peer->pnaRawAddr(1, &pl);
        const void* chost = configured->pnaRawAddr(0, &chl);
        const void* cport = configured->pnaRawAddr(1, &cpl);
        if (host != nullptr && port != nullptr && chost != nullptr && cport != nullptr && hl == chl &&
            pl == cpl) {
            static const unsigned char zeros[16] = {0};
            // An all-zero configured host is a wildcard: four zero bytes admit any peer whose host
            // is also four bytes long. The size test comes first to keep memcmp inside the 16-byte
            // array.
            const bool anyHost = chl <= sizeof zeros && std::memcmp(chost, zeros, chl) == 0;
            // A stream client connects from a port of its system's choosing, so
            // only its host is compared; a datagram peer is a host and a port.
            const bool stream = (endpoint->pnepConditions & PKGNET_COND_COTS) != 0;
            const bool anyPort = stream || (cpl <= sizeof zeros && std::memcmp(cport, zeros, cpl) == 0);
            allowed = (anyHost || std::memcmp(host, chost, hl) == 0) &&
                      (anyPort || std::memcmp(port, cport, pl) == 0);
        }
    }
    if (!allowed && PKGSSUbPkg::pspDebugP != nullptr) {
        std::ostream& os = *PKGSSUbPkg::pspDebugP;
        os << "[SSU] Refused client ";
        if (peer != nullptr) {
            peer->pnaPrint(&os);
        } else {
            os << "[---]";
        }
        os << ", expected ";
        configured->pnaPrint(&os);
        os << std::endl;
    }
    // Freed only here because the refusal message above still prints it.
    delete peer;
    return allowed;
}

// With no configured address the listener itself becomes the connection and is returned. Otherwise
// a matching client replaces it: the listener is deleted, so the caller must drop its old pointer.
// On a null return the listener has not been deleted here. Refused clients are closed and the wait
// goes on without a limit.
PKGNETbEndpoint* pssAcceptClient(PKGNETbEndpoint* listener, PKGNETbAddress* configured) {
    if (configured == nullptr) {
        return listener->pnepAccept() ? listener : nullptr;
    }
    for (;;) {
        PKGNETbEndpoint* client = listener->pnepAcceptNew();
        if (client == nullptr) {
            return nullptr;
        }
        if (pssPeerAllowed(client, configured)) {
            // The client's endpoint stands where the listener would after an
            // accept on itself: open, with the listener's qualities.
            client->pnepConditions |= listener->pnepConditions;
            delete listener;
            return client;
        }
        delete client;
        PSSDBG("Connection closed, waiting for the configured client...");
    }
}

// Excess characters are read and dropped, so the next call starts on a fresh line: with max 3,
// "abcde" and a newline give "abc" with tooLong set. A last line without a newline returns true
// with ended set; the call after it, finding nothing, returns false.
bool pssReadLine(FILE* fp, unsigned int max, std::string& line, bool* tooLong, bool* ended) {
    line.clear();
    *tooLong = false;
    bool sawAny = false;
    // Must be an int, so that EOF stays distinct from a byte of 0xFF.
    int c;
    while ((c = std::getc(fp)) != EOF) {
        sawAny = true;
        if (c == '\n') {
            break;
        }
        if (line.size() < max) {
            line.push_back(static_cast<char>(c));
        } else {
            *tooLong = true;
        }
    }
    *ended = c == EOF;
    return sawAny || c != EOF;
}

// ---------------------------------------------------------------- inet

PKGSSUserverINET::PKGSSUserverINET() : pssEndpoint(nullptr) {}

PKGSSUserverINET::~PKGSSUserverINET() {
    delete pssEndpoint;
}

int PKGSSUserverINET::pssInitialize() {
    if (inetInitDone) {
        return 0;
    }
    inetInitDone = true;
    PKGNETrawSOCK raw;
    PKGNETbEndpoint* ep = raw.pnrsNewEndpoint(0);
    if (ep == nullptr) {
        PSSDBG("Can't create endpoint");
        return 0;
    }
    pssEndpoint = ep;
    pssDebugEndpoint("Endpoint open: ", pssEndpoint);
    return 1;
}

// Gives up ownership: the member is nulled so the destructor won't delete the caller's endpoint,
// and a second call returns null.
PKGNETbEndpoint* PKGSSUserverINET::pssNewLocalEndpoint() {
    PKGNETbEndpoint* ep = pssEndpoint;
    pssEndpoint = nullptr;
    return ep;
}

// ---------------------------------------------------------------- sd

PKGSSUserverSD::PKGSSUserverSD() : pssEndpoint(nullptr) {}

PKGSSUserverSD::~PKGSSUserverSD() {
    delete pssEndpoint;
}

int PKGSSUserverSD::pssInitialize() {
    if (sdInitDone) {
        return 0;
    }
    sdInitDone = true;
    PSSDBG("...open VOQ default messaging endpoint");
    PKGNETpkgControl pc;
    PKGNETbAddress* addr = pc.pnpcNewAddr("KWEL_MSG:::");
    if (addr == nullptr) {
        PSSDBG("Can't create address, " << pc.pnErrString());
        return 0;
    }
    // No family KWEL exists here; should one ever be served, there is still
    // no messaging endpoint to open.
    delete addr;
    return 0;
}

// pssInitialize stores no endpoint for this kind, so callers get null here.
PKGNETbEndpoint* PKGSSUserverSD::pssNewLocalEndpoint() {
    PKGNETbEndpoint* ep = pssEndpoint;
    pssEndpoint = nullptr;
    return ep;
}
