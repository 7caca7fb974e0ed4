// Network handler, first stage: options and the handler's life cycle are
// complete; establishing a session is not available yet, so every start-up
// kind fails and the entry ends with status 1.
#include "TAMBnetHandler.h"

#include "PKGLOGdebug.h"
#include "obstream.h"

#include <cstdlib>
#include <cstring>

TAMBnetHandler::TAMBnetHandler()
    : pnhInStreamP(nullptr), pnhOutStreamP(nullptr), pnhUseTPIP(1), pnhServiceName(nullptr) {}

TAMBnetHandler::~TAMBnetHandler() {
    delete pnhInStreamP;
    delete pnhOutStreamP;
    pnhInStreamP = pnhOutStreamP = nullptr;
    std::free(pnhServiceName);
    pnhServiceName = nullptr;
}

void TAMBnetHandler::pnhSetDebug() {
    // No network package is linked in yet, so there is no output to route.
}

int TAMBnetHandler::pnhOption(const char* option) {
    if (!option)
        return 1;
    if (std::strncmp(option, "notpip", 6) == 0) {
        pnhUseTPIP = 0;
        return 1;
    }
    if (std::strncmp(option, "tpip=", 5) == 0) {
        char* copy = strdup(option + 5);
        if (!copy)
            return 0;
        std::free(pnhServiceName);
        pnhServiceName = copy;
        return 1;
    }
    return 0;
}

int TAMBnetHandler::pnhStartupSet(const char*) {
    PLD_LOG("Can't create new startup class");
    return 0;
}

void TAMBnetHandler::pnhGracefulClose() {}
