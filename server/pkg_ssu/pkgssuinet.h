// Start-up kinds "inet" (a connected socket inherited on descriptor 0) and
// "sd" (a messaging family this system does not contain).
#ifndef VESK_PKGSSUINET_H
#define VESK_PKGSSUINET_H

#include "pkgssu.h"

class PKGSSUserverINET : public PKGSSUbServer {
public:
    PKGSSUserverINET();
    ~PKGSSUserverINET() override;
    int pssInitialize() override;
    PKGNETbEndpoint* pssNewLocalEndpoint() override;

    PKGNETbEndpoint* pssEndpoint;
};

class PKGSSUserverSD : public PKGSSUbServer {
public:
    PKGSSUserverSD();
    ~PKGSSUserverSD() override;
    int pssInitialize() override;
    PKGNETbEndpoint* pssNewLocalEndpoint() override;

    PKGNETbEndpoint* pssEndpoint;
};

#endif
