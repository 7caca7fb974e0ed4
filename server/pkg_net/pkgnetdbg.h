// Diagnostic lines of the network package ("[NET] " prefix), written only
// while PKGNETbNetPack::pnDebugP is set.
#ifndef VESK_PKGNETDBG_H
#define VESK_PKGNETDBG_H

#include "pkgnet.h"

#define PNDBG(expr)                                                                                          \
    do {                                                                                                     \
        if (PKGNETbNetPack::pnDebugP != nullptr) {                                                           \
            *PKGNETbNetPack::pnDebugP << "[NET] " << expr << std::endl;                                      \
        }                                                                                                    \
    } while (0)

#endif
