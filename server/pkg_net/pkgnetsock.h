// Socket layer of the network package: the base of every socket address and
// socket endpoint, the socket-use hook and the raw socket tools.
#ifndef VESK_PKGNETSOCK_H
#define VESK_PKGNETSOCK_H

#include <netinet/in.h>

#include "pkgnet.h"

// Prints one socket address (printIPAddr for IP endpoints).
typedef void (*PKGNETsockPrintFn)(std::ostream* os, const struct sockaddr_in* addr, int protocol);

// Base of every socket address.
class PKGNETbAddrSOCK : public PKGNETbAddress {
public:
    PKGNETbAddrSOCK(const PKGNETaddrType type, int protocol);
    ~PKGNETbAddrSOCK() override;

    int sockProtocol;               // 6 (TCP) or 17 (UDP)
    struct sockaddr_in sockAddress; // 16 bytes, port and address in network order
};

// Base of the stream and the datagram socket endpoint.
class PKGNETbEndpSOCK : public PKGNETbEndpoint {
public:
    PKGNETbEndpSOCK(const PKGNETaddrType type, const struct sockaddr_in* origAddr, int protocol,
                    unsigned int conditions, PKGNETsockPrintFn printFn);
    ~PKGNETbEndpSOCK() override;

    PKGNETbAddress* pnepNewLocalInstance() override;
    PKGNETbAddress* pnepNewRemoteInstance() override;
    int pnepSetKey(const PKGNETkeyType type, const void* key, const unsigned int length) override;
    int pnepEncrypt(int on) override;
    int pnepBuffer(int on) override;
    int pnepIsBuffered() override;
    int pnepFlush() override;
    void pnepPrint(std::ostream* os) override;
    // Takes an open descriptor into the endpoint.
    virtual int pnepSetOpenData(int descriptor) = 0;

    // Brings the descriptor's blocking mode in line with the package option.
    int pnepUpdateBlocking();
    // Writes the failure line of a system call and gives the matching code
    // (it does not store it).
    PKGNETerrCode pnepSockToPkgError(const char* call);
    PKGNETerrCode pnepSockToPkgError(const char* call, int sysErr);

    struct sockaddr_in pnepOrigAddr;
    int pnepProtocol;
    PKGNETsockPrintFn pnepPrintFn;
    int pnepSocket;
    int pnepBlocking;
    unsigned char* pnepBufferP;
    unsigned int pnepBufferSize;
    unsigned int pnepBufferCount;
    struct sockaddr_in pnepLocalAddr;
    struct sockaddr_in pnepRemoteAddr;

protected:
    // Records the descriptor's real blocking state (used when a descriptor
    // is taken from outside).
    void pnepReadBlockingState(int descriptor);
    // Forgets local and remote address.
    void pnepForgetAddrs();
    // Closes the descriptor (a failure only gives its line) and forgets
    // the addresses.
    void pnepCloseDescriptor();
    // The descriptor's bound address into local; 1, or 0 with the
    // getsockname failure in pnErrCode.
    int pnepGetLocal(int descriptor, struct sockaddr_in* local);
    // The socket address of a peer address of this endpoint's type into
    // peer (len: its length); 1, or 0 with BAD_PARAM.
    int pnepPeerAddr(PKGNETbAddress* addr, struct sockaddr_in* peer, int* len);
    // Checks a read or write buffer (count >= 0, buffer set when count > 0)
    // and brings the blocking mode in line; 1, or 0 with the error code.
    int pnepIoReady(const void* buffer, int count);
    // One send on the descriptor with the given flags added to those of
    // every send; the count sent, or -1 with the error code.
    int pnepSend(const void* buffer, int length, int flags = 0);
};

// Socket-library use hook.
class PKGNEThookSOCK : public PKGNETbNetPack {
public:
    int sockUse(int inUse);
};

// Raw socket tools; failures leave their code in the tool object.
class PKGNETrawSOCK : public PKGNETbNetPack {
public:
    // New endpoint owning an already open IPv4 descriptor, or null (the
    // descriptor then stays open and belongs to the caller).
    PKGNETbEndpoint* pnrsNewEndpoint(int descriptor);
    int pnrsEndpToSOCK(PKGNETbEndpoint* endpoint);
    PKGNETbAddress* pnrsNewAddress(PKGNETaddrType type, const void* sockAddr, int length);
    // Copy of the address's socket address in one static buffer.
    const struct sockaddr_in* pnrsAddrToSOCK(PKGNETbAddress* addr, int* length);
    int pnrsResetEndpoint(PKGNETbEndpoint* endpoint);
};

#endif
