// Datagram (UDP) socket endpoint.
#ifndef VESK_PKGNETCLTS_H
#define VESK_PKGNETCLTS_H

#include "pkgnetsock.h"

class PKGNETcltsEndpSOCK : public PKGNETbEndpSOCK {
public:
    PKGNETcltsEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr, int protocol,
                       unsigned int conditions, PKGNETsockPrintFn printFn);
    ~PKGNETcltsEndpSOCK() override;

    int pnepOpen() override;
    int pnepRemote(PKGNETbAddress* addr) override;
    int pnepConnect(PKGNETbAddress* addr) override;
    int pnepAccept() override;
    PKGNETbEndpoint* pnepAcceptNew() override;
    // One datagram. A datagram longer than max is an error (never cut); an
    // empty datagram is skipped.
    int pnepRead(void* buffer, int max) override;
    int pnepWrite(const void* buffer, int length) override;
    void pnepClose() override;
    void pnepCloseAbrupt() override;
    int pnepSetOpenData(int descriptor) override;
};

#endif
