// The server entry: options, debug log, session set-up, request loop.
#include "PKGLOGdebug.h"
#include "TAMBloop.h"
#include "TAMBnetHandler.h"
#include "TAMBserverControl.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const kBanner = "NUVIX Vantorel Visual Relay (TAMB) Server";
const char* const kRelease = "1.0.0.144";

void writeLogHeader(int argc, char** argv, bool stoppedEarly) {
    std::ostream& os = *PKGLOGdebug::pldStreamP;
    os << "----------------\n";
    os << PKGLOGdebug::pldTime() << " " << kBanner << "\n";
    os << "Release " << kRelease << "\n";
    os << "\n";
    os << "Initial arguments:\n";
    os << "\t";
    for (int i = 1; i < argc; ++i)
        os << " " << argv[i];
    // True when getopt stopped before the last argument; those words are still listed above.
    if (stoppedEarly)
        os << "\n(non-option parameters are ignored)";
    os << "\n\n" << std::flush;
}

} // namespace

int main(int argc, char** argv) {
    // A write to a closed peer must fail, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    TAMBnetHandler netHandler;
    PKGLOGdebug debugLog;
    TAMBserverControl control;

    PKGLOGdebug::pldStdChannels("=0-15");

    const char* startupKind = nullptr;
    const char* logPath = "/tmp/tamb.log";
    const char* channels = nullptr;

    // Keeps getopt from printing its own messages; the default case below reports the bad option
    // through optopt.
    opterr = 0;
    int c;
    // "+": stop at the first argument that is not an option.
    while ((c = getopt(argc, argv, "+c:n:D:L:S:V")) != -1) {
        switch (c) {
        // Accepted together with its argument, which is then ignored.
        case 'c':
            break;
        case 'n':
            // Applied at once, so repeated -n options reach the handler in the order given,
            // whereas for -D, -L and -S the last one wins.
            if (!netHandler.pnhOption(optarg)) {
                std::printf("Can't set net option: %s\n", optarg);
                return 1;
            }
            break;
        case 'D':
            channels = optarg;
            break;
        case 'L':
            logPath = optarg;
            break;
        case 'S':
            startupKind = optarg;
            break;
        case 'V':
            std::printf("\n%s\nRelease %s\n\n", kBanner, kRelease);
            return 0;
        default:
            std::printf("Illegal option: %c\n", optopt);
            return 1;
        }
    }

    // The log is opened only after all options are read, so -L may come before or after -D.
    // Without -D the path is not used here.
    if (channels) {
        PKGLOGdebug::pldOpen(logPath, PLD_MODE600);
        if (!PKGLOGdebug::pldSetChannels(channels)) {
            std::printf("Invalid channels: %s\n", channels);
            return 1;
        }
        if (PKGLOGdebug::pldStreamP)
            writeLogHeader(argc, argv, optind < argc);
    }

    netHandler.pnhSetDebug();
    PLD_LOG("Starting the network");
    // The kind is null when no -S was given.
    if (!netHandler.pnhStartupSet(startupKind)) {
        PLD_LOG("Main network handling failure");
        return 1;
    }

    PLD_LOG("Setting signals");
    control.pscInitSignals();

    try {
        // The handler outlives the loop because main still needs it for the graceful close.
        processLoop(&netHandler);
    } catch (...) {
        // Whatever escapes the loop ends the session abruptly.
        TAMBserverControl::pscVTermType = TAMBserverControl::PSC_ABRUPT;
    }

    // An abrupt end returns 1 and skips the graceful close of the network; any other type closes
    // it and returns 0.
    if (TAMBserverControl::pscVTermType == TAMBserverControl::PSC_ABRUPT) {
        PLD_LOG("ABRUPT server shutdown");
        return 1;
    }
    PLD_LOG("Graceful server shutdown");
    netHandler.pnhGracefulClose();
    return 0;
}
