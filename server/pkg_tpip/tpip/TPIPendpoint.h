// The abstract transport endpoint: one connection with its core service,
// the registered method prototypes, and the negotiated, pending and active
// session methods. Session negotiation and key exchange run here.
#pragma once

#include "TPIPmethods.h"
#include "TPIPpackage.h"
#include "TPIPservice.h"

class TPIPparcel;
class TPIPmessage;

class TPIPbEndpoint : public TPIPbPackage {
public:
    TPIPbEndpoint();
    TPIPbEndpoint(const TPIPbEndpoint&) = delete;
    TPIPbEndpoint& operator=(const TPIPbEndpoint&) = delete;
    ~TPIPbEndpoint() override;

    virtual int tpeRawRead(void* buffer, const int length) = 0;
    virtual int tpeRawWrite(const void* buffer, const int length) = 0;
    virtual int tpeReplaceEndpoint(const unsigned char* addr, unsigned int length) = 0;

    // Method registry.
    int tpeExchangeMethod(TPIPbExchangeMethod* proto);
    int tpeEncryptMethod(TPIPbEncryptMethod* proto);
    int tpeChaseMethod(TPIPbChaseMethod* proto);
    TPIPbExchangeMethod* tpeNewFindXMethod(unsigned short id);
    TPIPbEncryptMethod* tpeNewFindEMethod(unsigned short id);
    TPIPbChaseMethod* tpeNewFindCMethod(unsigned short id);

    // Session negotiation on the core service.
    int tpeCoreWaitForSession(TPIPservice* service);
    int tpeCoreSendSessError(unsigned char code, const char* text, const unsigned char* data,
                             unsigned int dataLength);
    int tpeCoreSendError(unsigned char type, unsigned char code);

    // Out-of-band parcels and key exchange on the core service.
    int tpeOOB(TPIPparcel* parcel);
    int tpeCoreSwitch(TPIPservice* service, TPIPmessage* msg);
    int tpeDecodeKeyExchInitReq(TPIPmessage* msg);
    int tpeEncodeKeyExchInitResp(TPIPmessage* msg);
    int tpeDecodeKeyExchReq(TPIPmessage* msg);
    int tpeEncodeKeyExchResp(TPIPmessage* msg);

    static constexpr int kTableSlots = 257;
    static constexpr int kTableUsed = 256;

    TPIPbEncryptMethod* tpeActiveEncryptP = nullptr;
    TPIPbChaseMethod* tpeActiveChaseP = nullptr;
    TPIPbEncryptMethod* tpePendingEncryptP = nullptr;
    TPIPbChaseMethod* tpePendingChaseP = nullptr;
    TPIPservice tpeCoreService;
    int tpeMaxParcel = 1018;
    // Set by the parcel writer for its next raw write only: more bytes of
    // the same run of parcels follow at once. An endpoint may pass the hint
    // on to its connection; what is written stays the same.
    int tpeMoreFollows = 0;
    int tpeEncryptAllowed = 0;
    TPIPbExchangeMethod* tpeExchangeTable[kTableSlots] = {};
    TPIPbEncryptMethod* tpeEncryptTable[kTableSlots] = {};
    TPIPbChaseMethod* tpeChaseTable[kTableSlots] = {};
    int tpeExchangeStarted = 0;
    TPIPbExchangeMethod* tpeExchangeP = nullptr;
    TPIPbEncryptMethod* tpeEncryptP = nullptr;
    TPIPbChaseMethod* tpeChaseP = nullptr;

private:
    void tpeDropNegotiated();
};
