// A service on a transport endpoint: byte-stream reads and writes for the
// application, whole messages for the core service, and the assembly of
// core messages that arrive while another service is being read.
#pragma once

#include "TPIPmessage.h"
#include "TPIPpackage.h"

class TPIPbEndpoint;
class TPIPparcel;
class TPIPservice;

using TPIPasyncHandler = int (*)(TPIPservice*, TPIPmessage*);

class TPIPservice : public TPIPbPackage {
public:
    TPIPservice(const char* name, unsigned short lowVersion, unsigned short highVersion);
    TPIPservice(const TPIPservice&) = delete;
    TPIPservice& operator=(const TPIPservice&) = delete;
    ~TPIPservice() override;

    int tpsReadStream(void* dst, int count);
    int tpsWriteStream(const void* data, int count);
    int tpsReceiveMessage(TPIPmessage* msg);
    int tpsSendMessage(TPIPmessage* msg);
    int tpsOOB(TPIPparcel* parcel);

    // Largest core message assembled from parcels; a longer one is refused
    // with LIMIT.
    static constexpr uint32_t kMaxMessage = 65536;

    char* tpsName;
    uint16_t tpsServiceID = 0;
    uint16_t tpsLowVersion;
    uint16_t tpsHighVersion;
    uint16_t tpsEnabledVersion = 0;
    TPIPbEndpoint* tpsEndpointP = nullptr;
    unsigned char* tpsReadAheadP = nullptr;
    uint32_t tpsReadAheadOffset = 0;
    uint32_t tpsReadAheadRemaining = 0;
    TPIPmessage tpsAsyncMessage;
    TPIPasyncHandler tpsAsyncHandler = nullptr;

private:
    bool tpsAsyncInProgress = false; // a START was taken, its END not yet
    uint32_t tpsReadAheadSize = 0;
    void tpsDropReadAhead();
};
