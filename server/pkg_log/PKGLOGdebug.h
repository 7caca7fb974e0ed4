// The server's debug log: one file, 32 channels, time stamps.
//
// All state is static. While no log is open (pldStreamP == nullptr) nothing
// is written anywhere. An unconditional line is written whenever pldStreamP is
// set; a trace line of channel n only when bit n of pldChanSet is set too.
// Every line is written with one of the macros below, and a trace names its
// channel by its DBGCH_ constant:
//
//     PLD_LOG("Starting the network");
//     PLD_TRACE(DBGCH_EXEC, "m_userName " << name);
//     PLD_TRACE_PART(DBGCH_EXEC, "\n\tAgentComm::DoTransaction() -- ");
//     ...
//     PLD_TRACE(DBGCH_EXEC, "SUCCESS");  // ends the line the part began
//
// The operands are evaluated only when the line is written. Lines end with a
// newline and are flushed at once; a part is flushed without one. Password
// values must never be written to the log, whatever the channels.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Channels in use.
enum {
    DBGCH_NETPKG = 16,
    DBGCH_SSUPKG = 17,
    DBGCH_IOSTART = 18,
    DBGCH_IOEND = 19,
    DBGCH_ANSWERDUMP = 21,
    DBGCH_AGENTCMD = 22,
    DBGCH_EXEC = 23,
    DBGCH_FILL = 24,
};

// pldOpen flags.
enum {
    PLD_MODE600 = 0x2, // access mode 0600 instead of 0644
    PLD_NOPID = 0x4,   // the file name is the path itself, without ".<pid>"
};

class PKGLOGdebug {
public:
    PKGLOGdebug();
    ~PKGLOGdebug();
    PKGLOGdebug(const PKGLOGdebug&) = delete;
    PKGLOGdebug& operator=(const PKGLOGdebug&) = delete;

    static int pldOpen(const char* path, unsigned long flags);
    static void pldClose();
    static int pldSetChannels(const char* chans);
    static int pldStdChannels(const char* chans);
    static int pldDecodeChans(const char* chans, uint32_t* mask);
    static void pldPrintChans(std::ostream* os, uint32_t mask);
    static const char* pldTime();
    static const char* pldHTime();
    // A value as a trace line may show it: control characters, DEL and the
    // backslash escaped (\n, \r, \t, \\, \xHH), so that a value from a
    // client or the agent cannot start a log line of its own.
    static std::string pldEscaped(const char* text);

    // True when a trace line of channel n is to be written.
    static bool pldOn(int n) {
        return pldStreamP != nullptr && n >= 0 && n < 32 && ((pldChanSet >> n) & 1u) != 0;
    }

    static std::ostream* pldStreamP; // the open log; null while closed
    static char* pldPathP;           // file name of the open log; null while closed
    static uint32_t pldChanSet;      // enabled channels, bit n = channel n
    static uint32_t pldStdChanSet;   // standard set, used by a bare "+"
    static unsigned pldChanLimit;    // 32 once the first instance was made
    static int instanceCount;
};

// A traced value that came from outside (the agent, the client, a file):
// written as pldEscaped writes it, so that it cannot start a log line of its
// own. A null text is written as nothing.
//   PLD_TRACE(DBGCH_FILL, "\t\tCOMMENT: " << PldValue(text));
struct PldValue {
    explicit PldValue(const char* t) : text(t) {}
    const char* text;
};
std::ostream& operator<<(std::ostream& os, const PldValue& v);

// Unconditional log line (only while a log is open).
#define PLD_LOG(expr)                                                                                        \
    do {                                                                                                     \
        if (PKGLOGdebug::pldStreamP)                                                                         \
            *PKGLOGdebug::pldStreamP << expr << std::endl;                                                   \
    } while (0)

// Trace line of channel n.
#define PLD_TRACE(n, expr)                                                                                   \
    do {                                                                                                     \
        if (PKGLOGdebug::pldOn(n))                                                                           \
            *PKGLOGdebug::pldStreamP << expr << std::endl;                                                   \
    } while (0)

// The beginning of a trace line of channel n, written without a newline: a later
// trace ends the line.
#define PLD_TRACE_PART(n, expr)                                                                              \
    do {                                                                                                     \
        if (PKGLOGdebug::pldOn(n))                                                                           \
            *PKGLOGdebug::pldStreamP << expr << std::flush;                                                  \
    } while (0)
