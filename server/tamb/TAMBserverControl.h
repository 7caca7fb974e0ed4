// TAMBserverControl: holder of the termination request.
#pragma once

class TAMBserverControl {
public:
    enum { PSC_RUN = 0, PSC_ABRUPT = 1, PSC_GRACEFUL = 2 };

    TAMBserverControl() {}
    ~TAMBserverControl() {}

    // Marks the signal set-up as done (once per process); installs no handler,
    // so interrupt, quit and terminate keep their default effect.
    void pscInitSignals();
    static void pscSigHandler(int sig);

    // 0 run, 1 abrupt termination, 2 graceful termination.
    static int pscVTermType;
};
