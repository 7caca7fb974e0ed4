// Server set-up package: the start-up kind that gives the process its one
// client endpoint.
#ifndef VESK_PKGSSU_H
#define VESK_PKGSSU_H

#include <ostream>

#include "pkgnet.h"

// Root of the set-up package objects.
class PKGSSUbPkg {
public:
    virtual ~PKGSSUbPkg() {}
    // Diagnostic lines of the package ("[SSU] ..."); null = none.
    static std::ostream* pspDebugP;
};

// One start-up kind. pssInitialize() and then pssNewLocalEndpoint() are
// called once each; every kind works once per process.
class PKGSSUbServer : public PKGSSUbPkg {
public:
    ~PKGSSUbServer() override {}
    virtual int pssInitialize() = 0;
    // The endpoint on which the client is served; the caller owns it.
    virtual PKGNETbEndpoint* pssNewLocalEndpoint() = 0;

    // "cli", "ssl", "inet", "file", "file=<path>" or "sd"; null for any
    // other text and for every call after the first in the process.
    static PKGSSUbServer* pssNewInstance(const char* kind);
};

#endif
