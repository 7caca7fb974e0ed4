// Start-up kind "file": reads the start-up file, then opens the local
// address and waits for the client (stream) or sets the peer (datagram).
#include "pkgssufile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pkgssuint.h"

namespace {
// Shared by the whole process: one start-up file is read and one endpoint set up, however many
// objects exist.
bool fileInitDone = false;
bool fileEndpointDone = false;
} // namespace

// A null or empty path selects "SSU.DATA". The name is a strdup copy, like the two address texts,
// so the destructor releases all three with free and not delete.
PKGSSUserverFILE::PKGSSUserverFILE(const char* path)
    : pssFileName(strdup((path != nullptr && path[0] != '\0') ? path : "SSU.DATA")), pssLocalText(nullptr),
      pssRemoteText(nullptr) {}

PKGSSUserverFILE::~PKGSSUserverFILE() {
    std::free(pssFileName);
    std::free(pssLocalText);
    std::free(pssRemoteText);
}

// Gives 1 only when the file opened, was read without error and held no bad line. The flag is set
// before the open, so a failed first call cannot be repeated.
int PKGSSUserverFILE::pssInitialize() {
    if (fileInitDone) {
        PSSDBG("Already initialized.");
        return 0;
    }
    fileInitDone = true;
    PSSDBG("Open and interpret \"" << pssFileName << "\"");
    // The "e" asks for close-on-exec, so a program started later does not inherit the descriptor.
    FILE* fp = std::fopen(pssFileName, "re");
    if (fp == nullptr) {
        PSSDBG("Can't open");
        return 0;
    }
    const int good = pssReadLines(fp);
    // A file that opens but cannot be read (a directory, an I/O error) is
    // as unusable as one that does not open: its settings are not complete.
    const bool readError = std::ferror(fp) != 0;
    std::fclose(fp);
    if (readError) {
        PSSDBG("Can't open");
        return 0;
    }
    PSSDBG("Done reading startup file");
    return good;
}

// Goes on after a bad line so that one run logs every bad line, while good stays 0 once it has
// dropped.
int PKGSSUserverFILE::pssReadLines(FILE* fp) {
    int good = 1;
    unsigned int number = 0;
    std::string line;
    bool more = true;
    while (more) {
        // The rest of an over-long line is skipped, never taken as a line
        // of its own.
        bool tooLong = false;
        bool ended = false;
        if (!pssReadLine(fp, PKGSSU_FILE_LINE_MAX, line, &tooLong, &ended)) {
            break;
        }
        // A last line without '\n' is still interpreted below; the loop then stops without another
        // read.
        more = !ended;
        // Counted before the length check, so over-long lines keep the logged numbers in step with
        // the file.
        ++number;
        if (tooLong) {
            PSSDBG("Line " << number << ": line too long");
            good = 0;
            continue;
        }
        // The interpreter cuts and unescapes the text in place, so it gets the string's own
        // writable, zero-terminated buffer. The next read refills that buffer.
        if (!pssInterpretLine(number, &line[0])) {
            good = 0;
        }
    }
    return good;
}

// Handles one "name=value" line; 1 for a good, blank or comment line, 0 for a bad one. The first
// '=' separates the fields, and a backslash in the value takes the next character literally:
// local-addr=a\=b stores "a=b".
int PKGSSUserverFILE::pssInterpretLine(unsigned int number, char* line) {
    if (line == nullptr) {
        return 1;
    }
    char* p = line;
    // Only leading blanks are dropped. A blank before the '=' stays in the name, so "local-addr
    // =x" ends as an unknown setting name.
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '\0' || *p == '#') {
        return 1;
    }
    char* eq = std::strchr(p, '=');
    if (eq == nullptr) {
        PSSDBG("Line " << number << ": no second field");
        return 0;
    }
    *eq = '\0';
    const char* name = p;
    char* r = eq + 1;
    // The write position w never passes the read position r, so unescaping needs no second buffer.
    // For a\=b, r moves four characters and w three. A lone backslash at the end of the line is
    // dropped.
    char* w = r;
    char* value = r;
    while (*r != '\0') {
        if (*r == '\\') {
            ++r;
            if (*r == '\0') {
                break;
            }
            *w++ = *r++;
        } else if (*r == '=') {
            PSSDBG("Line " << number << ": unescaped field separator");
            return 0;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    // A repeated setting is a bad line and the first value stays. The value is duplicated because
    // it points into the line buffer, which the next line overwrites.
    if (std::strcmp(name, "local-addr") == 0) {
        if (pssLocalText != nullptr) {
            PSSDBG("Line " << number << ": address already set");
            return 0;
        }
        pssLocalText = strdup(value);
        return 1;
    }
    if (std::strcmp(name, "remote-addr") == 0) {
        if (pssRemoteText != nullptr) {
            PSSDBG("Line " << number << ": address already set");
            return 0;
        }
        pssRemoteText = strdup(value);
        return 1;
    }
    PSSDBG("Line " << number << ": unknown setting name");
    return 0;
}

// Each failure path deletes what was made so far and returns null; on success the endpoint passes
// to the caller.
PKGNETbEndpoint* PKGSSUserverFILE::pssNewLocalEndpoint() {
    if (fileEndpointDone) {
        return nullptr;
    }
    fileEndpointDone = true;
    PKGNETpkgControl pc;
    PKGNETbAddress* addr = pc.pnpcNewAddr(pssLocalText);
    if (addr == nullptr) {
        PSSDBG("Invalid local address");
        return nullptr;
    }
    PKGNETbEndpoint* ep = addr->pnaNewEndpoint();
    if (ep == nullptr) {
        PSSDBG("Can't create endpoint, " << addr->pnErrString());
        // The address is kept until its error text has been logged.
        delete addr;
        return nullptr;
    }
    delete addr;
    ep->pnepPending = 1;
    if (!ep->pnepOpen()) {
        PSSDBG("Can't open endpoint, " << ep->pnErrString());
        delete ep;
        return nullptr;
    }
    pssDebugEndpoint("Endpoint open: ", ep);

    // The configured peer: for a datagram endpoint it becomes the remote,
    // for a stream endpoint it is the only client accepted.
    PKGNETbAddress* remote = nullptr;
    // Without a remote-addr line remote stays null: a stream endpoint then takes the first client,
    // and a datagram endpoint is returned with no peer set.
    if (pssRemoteText != nullptr) {
        remote = pc.pnpcNewAddr(pssRemoteText);
        if (remote == nullptr) {
            PSSDBG("Invalid remote address");
            delete ep;
            return nullptr;
        }
    }
    if (ep->pnepConditions & PKGNET_COND_COTS) {
        PSSDBG("Wait for client request...");
        // With a configured peer the result is a new endpoint and the listener is already deleted,
        // so ep must be replaced and not deleted. On null the listener still exists; its error
        // text is logged before it is deleted here.
        PKGNETbEndpoint* client = pssAcceptClient(ep, remote);
        if (client == nullptr) {
            PSSDBG("Can't accept connection, " << ep->pnErrString());
            delete remote;
            delete ep;
            return nullptr;
        }
        ep = client;
    } else if (remote != nullptr) {
        if (!ep->pnepRemote(remote)) {
            PSSDBG("Unable to set remote address, " << ep->pnErrString());
            delete remote;
            delete ep;
            return nullptr;
        }
    }
    delete remote;
    pssDebugEndpoint("Full endpoint is ", ep);
    return ep;
}
