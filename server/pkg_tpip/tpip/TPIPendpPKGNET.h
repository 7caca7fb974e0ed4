// Transport endpoint over a network endpoint, and the conversions between
// the protocol's address bytes and network addresses.
#pragma once

#include "TPIPendpoint.h"

class PKGNETbEndpoint;
class PKGNETbAddress;

class TPIPendpPKGNET : public TPIPbEndpoint {
public:
    explicit TPIPendpPKGNET(PKGNETbEndpoint* net);
    ~TPIPendpPKGNET() override;

    int tpeRawRead(void* buffer, const int length) override;
    int tpeRawWrite(const void* buffer, const int length) override;
    int tpeReplaceEndpoint(const unsigned char* addr, unsigned int length) override;

    static TPIPendpPKGNET* tpeNewEndpoint(PKGNETbAddress* addr);

    PKGNETbEndpoint* tpeNetEndpointP; // owned
};

class TPIPpkgnetTools : public TPIPbPackage {
public:
    PKGNETbAddress* tptNewAddrToPKGNET(const unsigned char* bytes, unsigned int length);
    unsigned char* tptNewAddrToTPIP(PKGNETbAddress* addr, unsigned int* size);
};
