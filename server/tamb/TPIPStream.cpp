/*
 * Adapts the service's byte calls, which report errors as negative counts, to an object stream
 * that reports them by exception. A read makes one call and may return fewer bytes than asked for,
 * while a write repeats until the whole buffer is taken.
 */
#include "TPIPStream.h"

#include "PKGLOGdebug.h"
#include "TPIPservice.h"

TPIPStream::TPIPStream(TPIPservice* target, int direction)
    : PTransportStream(direction), tpsTargetP(target) {}

TPIPStream::~TPIPStream() = default;

int TPIPStream::Read(unsigned char* buffer, int length) {
    PKGLOGdebug dbg;
    PLD_TRACE(DBGCH_IOSTART, PKGLOGdebug::pldTime() << " Start read...");
    int n = tpsTargetP->tpsReadStream(buffer, length);
    // Only a negative count is an error; zero goes back to the caller as an ordinary result.
    if (n < 0) {
        throw PTransportException(this, TE_CHANNEL, 1, static_cast<int>(tpsTargetP->tpErrCode));
    }
    PLD_TRACE(DBGCH_IOEND, PKGLOGdebug::pldTime() << " End read " << n);
    return n;
}

int TPIPStream::Write(unsigned char* buffer, int length) {
    PKGLOGdebug dbg;
    PLD_TRACE(DBGCH_IOSTART, PKGLOGdebug::pldTime() << " Start write...");
    int done = 0;
    while (done < length) {
        // If 4 of 10 bytes were taken, the next call offers the 6 bytes from offset 4.
        int n = tpsTargetP->tpsWriteStream(buffer + done, length - done);
        if (n < 0) {
            throw PTransportException(this, TE_CHANNEL, 1, static_cast<int>(tpsTargetP->tpErrCode));
        }
        if (n == 0) {
            // A channel that takes nothing would make this loop spin forever.
            throw PTransportException(this, TE_CHANNEL, 1, static_cast<int>(TPIPerrCode::NETWORK));
        }
        done += n;
    }
    PLD_TRACE(DBGCH_IOEND, PKGLOGdebug::pldTime() << " End write " << done);
    return done;
}
