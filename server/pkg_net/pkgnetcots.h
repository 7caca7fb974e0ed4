// Stream (TCP) socket endpoint.
#ifndef VESK_PKGNETCOTS_H
#define VESK_PKGNETCOTS_H

#include "pkgnetsock.h"

class PKGNETcotsEndpSOCK : public PKGNETbEndpSOCK {
public:
    PKGNETcotsEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr, int protocol,
                       unsigned int conditions, PKGNETsockPrintFn printFn);
    ~PKGNETcotsEndpSOCK() override;

    // Creates the socket. An endpoint with a pending count above 0 is bound
    // to its origin address and listens at once, so that its real local
    // address (and port) is known right after opening.
    int pnepOpen() override;
    int pnepRemote(PKGNETbAddress* addr) override;
    int pnepConnect(PKGNETbAddress* addr) override;
    int pnepAccept() override;
    PKGNETbEndpoint* pnepAcceptNew() override;
    int pnepRead(void* buffer, int max) override;
    int pnepWrite(const void* buffer, int length) override;
    void pnepClose() override;
    void pnepCloseAbrupt() override;
    int pnepSetOpenData(int descriptor) override;

private:
    // Binds to the origin address (with SO_REUSEADDR); 1/0.
    int pnepBind();
    // Binds (with SO_REUSEADDR), learns the bound address and starts
    // listening; 1/0.
    int pnepBindListen();
    // The listen backlog: the pending count minus 1.
    int pnepBacklog() const;
    // Closes the descriptor after a failed bind or listen set-up.
    void pnepDropDescriptor();
    // Sets the linger option, closes the descriptor and forgets the
    // addresses (the end of both closes).
    void pnepLingerClose(int onoff, int seconds);
    int pnepAcceptOne();
    // Turns off the coalescing of small sends on a connected descriptor.
    static void pnepNoDelay(int descriptor);

    bool pnepListening; // pnepSocket is bound (and listening)
};

#endif
