// Session stream of the plain mode.
#include "PKGNETStream.h"

#include "PKGLOGdebug.h"
#include "pkgnet.h"

PKGNETStream::PKGNETStream(PKGNETbEndpoint* target, int direction)
    : PTransportStream(direction), pnsTargetP(target) {}

PKGNETStream::~PKGNETStream() {}

int PKGNETStream::Read(unsigned char* buffer, int length) {
    PKGLOGdebug dbg;
    PLD_TRACE(DBGCH_IOSTART, PKGLOGdebug::pldTime() << " Start read...");
    const int n = pnsTargetP->pnepRead(buffer, length);
    if (n == -1) {
        throw PTransportException(this, TE_CHANNEL, 1, static_cast<int>(pnsTargetP->pnErrCode));
    }
    PLD_TRACE(DBGCH_IOEND, PKGLOGdebug::pldTime() << " End read " << n);
    return n;
}

int PKGNETStream::Write(unsigned char* buffer, int length) {
    PKGLOGdebug dbg;
    PLD_TRACE(DBGCH_IOSTART, PKGLOGdebug::pldTime() << " Start write...");
    int done = 0;
    while (done < length) {
        const int n = pnsTargetP->pnepWrite(buffer + done, length - done);
        // An endpoint that takes nothing of a non-empty buffer would make
        // this loop spin for ever: it fails the channel like an error does.
        if (n <= 0) {
            throw PTransportException(this, TE_CHANNEL, 1, static_cast<int>(pnsTargetP->pnErrCode));
        }
        done += n;
    }
    PLD_TRACE(DBGCH_IOEND, PKGLOGdebug::pldTime() << " End write " << done);
    return done;
}
