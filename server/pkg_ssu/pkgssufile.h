// Start-up kind "file": a start-up file names the local address to open and,
// for datagram service (or to restrict a stream client), the peer.
#ifndef VESK_PKGSSUFILE_H
#define VESK_PKGSSUFILE_H

#include <cstdio>

#include "pkgssu.h"

// Longest line of the start-up file; longer lines are bad lines.
constexpr unsigned int PKGSSU_FILE_LINE_MAX = 399;

class PKGSSUserverFILE : public PKGSSUbServer {
public:
    explicit PKGSSUserverFILE(const char* path);
    ~PKGSSUserverFILE() override;
    int pssInitialize() override;
    // Reads every line of an open start-up file; 1 when no line was bad.
    int pssReadLines(FILE* fp);
    int pssInterpretLine(unsigned int number, char* line);
    PKGNETbEndpoint* pssNewLocalEndpoint() override;

    char* pssFileName;
    char* pssLocalText;
    char* pssRemoteText;
};

#endif
