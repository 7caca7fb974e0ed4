// Start-up kind "cli": the operator gives the addresses at the console.
#ifndef VESK_PKGSSUCLI_H
#define VESK_PKGSSUCLI_H

#include "pkgssu.h"

// Longest console answer; longer answers are refused as a whole.
constexpr unsigned int PKGSSU_CLI_LINE_MAX = 499;

class PKGSSUserverCLI : public PKGSSUbServer {
public:
    int pssInitialize() override;
    PKGNETbEndpoint* pssNewLocalEndpoint() override;
};

#endif
