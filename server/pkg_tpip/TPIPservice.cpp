/*
 * Carries a service's data over the endpoint's parcels, either as a byte stream or as whole
 * messages. Both receiving loops pull parcels from the endpoint, keep those with their own service
 * ID and pass the others to the endpoint's tpeOOB. Stream reads keep the unread rest of a parcel
 * for the next call. Messages are framed by a START and an END flag, and tpsOOB builds one up
 * parcel by parcel before giving it to the core switch or the async handler. Parcel data taken
 * over here is wiped before it is freed.
 */
#include "TPIPservice.h"

#include <cstring>
#include <string.h>

#include "TPIPendpoint.h"
#include "TPIPparcel.h"

namespace {
// The checks before data goes or comes: sound arguments (argsOk), then an
// endpoint to use. false with *err set when one fails.
bool readyToTransfer(bool argsOk, const TPIPbEndpoint* ep, TPIPerrCode* err) {
    // Arguments are tested first, so a call with bad arguments and no endpoint reports PARAM.
    if (!argsOk) {
        *err = TPIPerrCode::PARAM;
        return false;
    }
    if (ep == nullptr) {
        *err = TPIPerrCode::ORDER;
        return false;
    }
    return true;
}
} // namespace

TPIPservice::TPIPservice(const char* name, unsigned short lowVersion, unsigned short highVersion)
    : tpsLowVersion(lowVersion), tpsHighVersion(highVersion) {
    if (name == nullptr)
        name = "";
    size_t n = std::strlen(name);
    tpsName = new char[n + 1];
    std::memcpy(tpsName, name, n + 1);
}

// The endpoint is not owned by the service, so its pointer is cleared and not deleted.
TPIPservice::~TPIPservice() {
    delete[] tpsName;
    tpsDropReadAhead();
    tpsEndpointP = nullptr;
}

void TPIPservice::tpsDropReadAhead() {
    if (tpsReadAheadP != nullptr) {
        explicit_bzero(tpsReadAheadP, tpsReadAheadSize);
        delete[] tpsReadAheadP;
    }
    // A null pointer is what tells tpsReadStream to fetch a new parcel, so it has to be reset
    // along with the counters.
    tpsReadAheadP = nullptr;
    tpsReadAheadOffset = 0;
    tpsReadAheadRemaining = 0;
    tpsReadAheadSize = 0;
}

// Returns the number of bytes copied, which may be fewer than count, 0 when no data came, or -1 on
// an error.
int TPIPservice::tpsReadStream(void* dst, int count) {
    TPIP_DEBUG("Read stream...");
    if (!readyToTransfer(dst != nullptr && count > 0, tpsEndpointP, &tpErrCode))
        return -1;
    if (tpsReadAheadP == nullptr) {
        TPIP_DEBUG("...nothing stored, read from net");
        TPIPparcel parcel;
        for (;;) {
            // When the connection yields nothing, pclReceive succeeds without setting an ID and
            // leaves the length at 0. With our own ID preset, that case passes the test below and
            // returns 0. It is set on each round because a parcel for another service overwrites
            // it.
            parcel.pclServiceID = static_cast<uint8_t>(tpsServiceID);
            if (!parcel.pclReceive(tpsEndpointP)) {
                tpErrCode = parcel.tpErrCode;
                return -1;
            }
            if (parcel.pclServiceID == tpsServiceID) {
                if (parcel.pclDataLength == 0)
                    return 0;
                // The length is saved before pclPassOffData, which sets it to 0.
                tpsReadAheadSize = parcel.pclDataLength;
                tpsReadAheadRemaining = parcel.pclDataLength;
                tpsReadAheadOffset = 0;
                tpsReadAheadP = parcel.pclPassOffData();
                break;
            }
            if (!tpsEndpointP->tpeOOB(&parcel)) {
                tpErrCode = tpsEndpointP->tpErrCode;
                return -1;
            }
        }
    }
    // One call never joins two parcels. From a 10-byte parcel, reads with a count of 4 return 4, 4
    // and 2, and the read after that goes to the network.
    uint32_t n = tpsReadAheadRemaining < static_cast<uint32_t>(count) ? tpsReadAheadRemaining
                                                                      : static_cast<uint32_t>(count);
    std::memcpy(dst, tpsReadAheadP + tpsReadAheadOffset, n);
    if (n == tpsReadAheadRemaining) {
        tpsDropReadAhead();
    } else {
        tpsReadAheadOffset += n;
        tpsReadAheadRemaining -= n;
    }
    TPIP_DEBUG("...received " << n << " data bytes on stream");
    return static_cast<int>(n);
}

int TPIPservice::tpsWriteStream(const void* data, int count) {
    if (!readyToTransfer(data != nullptr && count > 0, tpsEndpointP, &tpErrCode))
        return -1;
    TPIPparcel parcel;
    parcel.pclServiceID = static_cast<uint8_t>(tpsServiceID);
    // Stream data carries neither START nor END; pclSend splits it into as many parcels as it
    // needs.
    parcel.pclFlags = 0;
    if (!parcel.pclSend(tpsEndpointP, data, static_cast<unsigned int>(count))) {
        tpErrCode = parcel.tpErrCode;
        return -1;
    }
    return count;
}

int TPIPservice::tpsReceiveMessage(TPIPmessage* msg) {
    TPIP_DEBUG("Receive message...");
    if (!readyToTransfer(msg != nullptr, tpsEndpointP, &tpErrCode))
        return 0;
    msg->tpmReset();
    TPIPparcel parcel;
    bool first = true;
    for (;;) {
        if (!parcel.pclReceive(tpsEndpointP)) {
            tpErrCode = parcel.tpErrCode;
            return 0;
        }
        if (parcel.pclServiceID != tpsServiceID) {
            if (!tpsEndpointP->tpeOOB(&parcel)) {
                tpErrCode = tpsEndpointP->tpErrCode;
                return 0;
            }
            continue;
        }
        bool hasStart = (parcel.pclFlags & TPI_F_START) != 0;
        // START must be on the first parcel of the message and on no later one; either mismatch is
        // an ORDER error.
        if (hasStart != first) {
            tpErrCode = TPIPerrCode::ORDER;
            return 0;
        }
        first = false;
        // Read before pclPassOffData clears it; from there on this function owns the buffer.
        uint16_t len = parcel.pclDataLength;
        unsigned char* data = parcel.pclPassOffData();
        // Even an empty parcel has a buffer, so null means that no parcel was read.
        if (data == nullptr) {
            tpErrCode = parcel.tpErrCode;
            return 0;
        }
        int ok = 1;
        // Tested before appending, so the message never grows past kMaxMessage here.
        if (msg->tpmSize() + len > kMaxMessage) {
            tpErrCode = TPIPerrCode::LIMIT;
            ok = 0;
        } else if (!msg->tpmPutByte(data, len)) {
            tpErrCode = msg->tpErrCode;
            ok = 0;
        }
        explicit_bzero(data, len);
        delete[] data;
        if (!ok)
            return 0;
        if ((parcel.pclFlags & TPI_F_END) != 0)
            break;
    }
    // Appending left the cursor at the end, and the caller expects to read from the start. If the
    // parcels brought no bytes there is no block, and this fails with EOM.
    if (!msg->tpmOffset(0)) {
        TPIP_DEBUG("...can't reset offset to 0");
        tpErrCode = msg->tpErrCode;
        return 0;
    }
    TPIP_DEBUG("...got message");
    return 1;
}

int TPIPservice::tpsSendMessage(TPIPmessage* msg) {
    TPIP_DEBUG("Send message...");
    if (!readyToTransfer(msg != nullptr, tpsEndpointP, &tpErrCode))
        return 0;
    TPIPparcel parcel;
    parcel.pclServiceID = static_cast<uint8_t>(tpsServiceID);
    // Each block is sent as a run of its own. Two blocks that pclSend splits into two parcels each
    // go out as START, no flag, no flag, END; a single block gets both flags.
    for (const TPIPmessage::tpmBlock* b = msg->tpmFirst(); b != nullptr; b = b->next) {
        parcel.pclFlags = 0;
        if (b == msg->tpmFirst())
            parcel.pclFlags |= TPI_F_START;
        if (b->next == nullptr)
            parcel.pclFlags |= TPI_F_END;
        if (!parcel.pclSend(tpsEndpointP, b->data, b->used)) {
            tpErrCode = parcel.tpErrCode;
            return 0;
        }
    }
    TPIP_DEBUG("...message sent");
    return 1;
}

// Takes one parcel per call and returns 1 both when the message is still incomplete and when it
// was served.
int TPIPservice::tpsOOB(TPIPparcel* parcel) {
    TPIP_DEBUG("Rcv OOB parcel for svcid " << unsigned{parcel->pclServiceID});
    const bool isCore = tpsServiceID == 1;
    // The core service needs no handler, because its messages go to tpeCoreSwitch.
    if (!isCore && tpsAsyncHandler == nullptr) {
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    // A new START discards a message that was still incomplete.
    if ((parcel->pclFlags & TPI_F_START) != 0) {
        tpsAsyncMessage.tpmReset();
        tpsAsyncInProgress = true;
    } else if (!tpsAsyncInProgress) {
        // A continuation with no message under way: refuse it rather than
        // glue it to whatever came before.
        tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    uint16_t len = parcel->pclDataLength;
    unsigned char* data = parcel->pclPassOffData();
    int ok = 1;
    if (data == nullptr) {
        tpErrCode = TPIPerrCode::NO_DATA;
        ok = 0;
    } else {
        if (tpsAsyncMessage.tpmSize() + len > kMaxMessage) {
            tpErrCode = TPIPerrCode::LIMIT;
            ok = 0;
        } else if (!tpsAsyncMessage.tpmPutByte(data, len)) {
            tpErrCode = tpsAsyncMessage.tpErrCode;
            ok = 0;
        }
        explicit_bzero(data, len);
        delete[] data;
    }
    // Dropping the partial message also clears the progress flag, so its remaining parcels are
    // refused with ORDER until a new START.
    if (!ok) {
        tpsAsyncMessage.tpmReset();
        tpsAsyncInProgress = false;
        return 0;
    }
    if ((parcel->pclFlags & TPI_F_END) == 0)
        return 1;

    TPIP_DEBUG("...completed message, passing to async");
    tpsAsyncInProgress = false;
    int result = 1;
    // The receiver gets the message with the cursor after the last byte, as nothing rewinds it
    // here. It must copy what it wants to keep, since the reset below frees the blocks.
    if (isCore) {
        if (tpsEndpointP == nullptr || !tpsEndpointP->tpeCoreSwitch(this, &tpsAsyncMessage)) {
            if (tpsEndpointP != nullptr) {
                TPIP_DEBUG("...Core Service failure, " << tpsEndpointP->tpErrString());
                tpErrCode = tpsEndpointP->tpErrCode;
            } else {
                tpErrCode = TPIPerrCode::ORDER;
            }
            result = 0;
        }
    } else if (!tpsAsyncHandler(this, &tpsAsyncMessage)) {
        TPIP_DEBUG("...async function failure");
        tpErrCode = TPIPerrCode::ASYNC;
        result = 0;
    }
    // The message has been served; the next one starts afresh.
    tpsAsyncMessage.tpmReset();
    return result;
}
