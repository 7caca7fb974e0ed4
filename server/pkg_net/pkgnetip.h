// IPv4 addresses (family "IP", variants "TCP" and "UDP") and the address
// factory.
#ifndef VESK_PKGNETIP_H
#define VESK_PKGNETIP_H

#include "pkgnetsock.h"

class PKGNETipAddrSOCK : public PKGNETbAddrSOCK {
public:
    PKGNETipAddrSOCK(const PKGNETaddrType type, int protocol);
    ~PKGNETipAddrSOCK() override;

    const char* pnaFamily() override;
    const char* pnaVariant() override;
    unsigned int pnaLevels() override;
    const void* pnaRawAddr(unsigned int level, unsigned int* length) override;
    const char* pnaCharAddr(unsigned int level) override;
    PKGNETbEndpoint* pnaNewEndpoint() override;
    void pnaPrint(std::ostream* os) override;
    int operator==(PKGNETbAddress& other) override;
    int pnaSetAddr(char** subAddrs, unsigned int count) override;
    int pnaSetAddr(void** subAddrs, unsigned int* sizes, unsigned int count) override;

    char* ipHostName;
    char* ipDottedAddr;
    char* ipPortText;
};

// "TCP" for 6, "UDP" for 17, "?" otherwise.
const char* protoName(int protocol);
// Prints a socket address, e.g. [IP 127.0.0.1 ("loopback") TCP 7000].
void printIPAddr(std::ostream* os, const struct sockaddr_in* addr, int protocol);

class PKGNEThookSOCKIP : public PKGNETbNetPack {
public:
    PKGNETbAddress* sockipNew(PKGNETaddrType type);
    PKGNETbAddress* sockipNew(const char* family, const char* variant);
};

// The address factory: a new address of a type, or of a family and variant.
class PKGNETapiControl : public PKGNETbNetPack {
public:
    PKGNETbAddress* pnacNewInstance(PKGNETaddrType type);
    PKGNETbAddress* pnacNewInstance(const char* family, const char* variant);
};

#endif
