// One parcel of the secure transport: reading, checking and decrypting one
// from the connection, and writing a run of data as clear or encrypted
// parcels, chasing the key after every encrypted one.
#pragma once

#include "TPIPpackage.h"

class TPIPbEndpoint;

constexpr uint32_t TPI_F_START = 1;
constexpr uint32_t TPI_F_END = 2;
constexpr uint32_t TPI_F_ERROR = 4;
constexpr uint32_t TPI_F_ALL = TPI_F_START | TPI_F_END | TPI_F_ERROR;

extern const unsigned char TPIP_ID_STD[4];      // "TPPa", clear parcel
extern const unsigned char TPIP_ID_ENCRYPT[4];  // "TPSa", encrypted parcel
extern const unsigned char TPIP_ID_ENVELOPE[4]; // "TPEa", never written

class TPIPparcel : public TPIPbPackage {
public:
    TPIPparcel() = default;
    TPIPparcel(const TPIPparcel&) = delete;
    TPIPparcel& operator=(const TPIPparcel&) = delete;
    ~TPIPparcel() override;

    // 1 when a parcel was read or the stream ended (no data buffer then),
    // 0 on failure with tpErrCode set.
    int pclReceive(TPIPbEndpoint* ep);
    // Writes the data as one or more parcels under the caller's service ID and
    // flags; 1 when everything was written.
    int pclSend(TPIPbEndpoint* ep, const void* data, unsigned int len);
    int pclSendClear(TPIPbEndpoint* ep, const void* data, unsigned int len);
    int pclSendCipher(TPIPbEndpoint* ep, const void* data, unsigned int len);
    // Hands the received data buffer to the caller (who frees it with
    // delete[]); null with NO_DATA when there is none.
    unsigned char* pclPassOffData();

    uint8_t pclServiceID = 0;
    uint32_t pclFlags = 0;
    uint16_t pclError = 0;
    uint16_t pclErrorFlags = 0;
    uint16_t pclDataLength = 0;
    unsigned char* pclDataP = nullptr;

private:
    void pclDropData();
};
