// Stream (TCP) socket endpoint.
#ifndef VESK_PKGNETCOTS_H
#define VESK_PKGNETCOTS_H

#include <sys/types.h>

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

    // Bytes a receive takes at most beyond what the caller asked for. The
    // secure transport reads a parcel as a 6-byte header and then its rest:
    // one receive of this size serves about sixteen of them.
    static constexpr int kReadAheadSize = 16384;
    // The largest parcel the secure transport writes: a receive of at least
    // this many bytes may be part of a longer message.
    static constexpr int kLongReceive = 1018;
    // Bytes of hinted writes (pnepMoreFollows) held for one send. The
    // secure transport pushes a run at every sixteenth parcel, about
    // 16 KiB; a batch that would grow past this size is sent first.
    static constexpr unsigned int kWriteBatchSize = 32768;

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
    // After a receive of the given count: asks the system to acknowledge at
    // once what arrived when the count is at least kLongReceive.
    void pnepQuickAck(ssize_t received);
    // Hands over up to max bytes of what the last receive brought and was
    // not yet handed over; the count.
    int pnepTakeReadAhead(void* buffer, int max);
    // Forgets (and wipes) what the last receive brought beyond what was
    // handed over: the descriptor it came from is gone.
    void pnepDropReadAhead();
    // Sends every byte held for one send, with the given extra send flags;
    // 1, or 0 with the error code set. The batch is empty afterwards either
    // way.
    int pnepSendBatch(int flags);
    // Forgets (and wipes) the bytes held for one send.
    void pnepDropBatch();

    bool pnepListening;            // pnepSocket is bound (and listening)
    bool pnepQuickAckOn;           // cleared when the descriptor refuses the option
    unsigned char* pnepReadAheadP; // kReadAheadSize bytes, made by the first read
    int pnepReadAheadOffset;       // first byte not yet handed over
    int pnepReadAheadCount;        // bytes not yet handed over
    unsigned char* pnepBatchP;     // kWriteBatchSize bytes, made by the first held write
    unsigned int pnepBatchCount;   // bytes held for one send
};

#endif
