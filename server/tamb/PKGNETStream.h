// Session stream of the plain mode: the object stream's byte channel over
// the client's network endpoint.
#pragma once

#include "obstream.h"

class PKGNETbEndpoint;

class PKGNETStream : public PTransportStream {
public:
    // direction 1 reads, 0 writes. The endpoint is not owned.
    PKGNETStream(PKGNETbEndpoint* target, int direction);
    ~PKGNETStream() override;

    // One read of the endpoint; 0 = the peer closed. A failure of the
    // endpoint throws PTransportException(TE_CHANNEL, fatal, its error code).
    int Read(unsigned char* buffer, int length) override;
    // Writes the whole buffer; a failure throws as Read does.
    int Write(unsigned char* buffer, int length) override;

    PKGNETbEndpoint* pnsTargetP;
};
