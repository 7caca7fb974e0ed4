// TAMBserverControl: the termination request and the signal handler.
#include "TAMBserverControl.h"

#include "PKGLOGdebug.h"

int TAMBserverControl::pscVTermType = TAMBserverControl::PSC_RUN;

namespace {
bool signalsInitialised = false;
}

void TAMBserverControl::pscInitSignals() {
    if (signalsInitialised)
        return;
    signalsInitialised = true;
}

void TAMBserverControl::pscSigHandler(int sig) {
    PKGLOGdebug dbg;
    PLD_LOG(PKGLOGdebug::pldTime() << "SIGNAL " << sig);
    // Other signals are only logged. The request takes effect when processLoop next tests
    // pscVTermType, so a command being executed is not cut off by this assignment.
    if (sig == 2 || sig == 3 || sig == 15)
        pscVTermType = PSC_ABRUPT;
}
