// The debug log: one file, 32 channels, time stamps.
#include "PKGLOGdebug.h"

#include "vclock.h"
#include "vwire.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// Keeps one process-wide log stream and decides which numbered channels may write to it. Opening
// checks the file, hands its descriptor to a line buffer and only then publishes the stream
// pointer, which is the switch the logging macros test. Channel commands are text, decoded into a
// 32-bit mask that replaces the old one only when the whole command is valid. All state is static
// and without locks, and the time functions return shared buffers, so a returned text lasts until
// the next call. The last instance to be destroyed closes a log that is still open.
std::ostream* PKGLOGdebug::pldStreamP = nullptr;
char* PKGLOGdebug::pldPathP = nullptr;
uint32_t PKGLOGdebug::pldChanSet = 0;
uint32_t PKGLOGdebug::pldStdChanSet = 0;
unsigned PKGLOGdebug::pldChanLimit = 0;
int PKGLOGdebug::instanceCount = 0;

namespace {

// Output buffer over a file descriptor; writes out at every newline and on
// flush, so each log line reaches the file when it is complete.
class FdLineBuf : public std::streambuf {
public:
    // The put area spans the whole buffer, so overflow runs only when all 4096 bytes are used.
    FdLineBuf() { setp(buf, buf + sizeof(buf)); }
    ~FdLineBuf() override { Close(); }

    // Takes over the descriptor: it is closed by Close, by the next Attach or by the destructor.
    bool Attach(int newFd) {
        Close();
        fd = newFd;
        return true;
    }
    void Close() {
        if (fd >= 0) {
            // Pending bytes must go out before the descriptor is closed, since writeOut drops them
            // once fd is -1.
            writeOut();
            ::close(fd);
            fd = -1;
        }
    }

protected:
    int_type overflow(int_type c) override {
        if (!writeOut())
            return traits_type::eof();
        // An eof argument asks only for room, so nothing is stored; the buffer is empty by now, so
        // a real character always fits.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
            if (c == '\n')
                writeOut();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            std::streamsize room = epptr() - pptr();
            if (room == 0) {
                if (!writeOut())
                    return done;
                // The buffer is empty again, so the next pass copies. A 5000-byte text put into an
                // empty buffer goes as 4096 bytes, a write, then the remaining 904.
                continue;
            }
            std::streamsize k = std::min(room, n - done);
            std::memcpy(pptr(), s + done, static_cast<size_t>(k));
            pbump(static_cast<int>(k));
            done += k;
        }
        // One newline anywhere in the text sends the whole buffer, including what follows that
        // newline.
        if (std::memchr(s, '\n', static_cast<size_t>(n)))
            writeOut();
        return done;
    }
    // Reached by std::endl and std::flush. A single newline character stored while there is room
    // does not pass through overflow, so this flush is what sends it.
    int sync() override { return writeOut() ? 0 : -1; }

private:
    // Write failures are not reported; the bytes are dropped.
    bool writeOut() {
        if (fd >= 0 && pptr() > pbase())
            (void)vwire_WriteFull(fd, pbase(), static_cast<size_t>(pptr() - pbase()));
        // The buffer is emptied whether or not the write worked, so a full disk or a closed
        // descriptor cannot block later lines.
        setp(buf, buf + sizeof(buf));
        return true;
    }

    int fd = -1;
    char buf[4096];
};

FdLineBuf* fileBuf = nullptr;
std::ostream* fileStream = nullptr;

char timeBuf[28];
char hTimeBuf[35];

const char* const kStars39 = "***************************************";
const char* const kStars37 = "*************************************";

// Error line of the channel decoder: "[LOG] " and the text, no time stamp.
void chanError(const char* a, const char* b = "", const char* c = "") {
    // With no log open the reason is lost and the caller sees only the 0 returned by the decoder.
    if (PKGLOGdebug::pldStreamP)
        *PKGLOGdebug::pldStreamP << "[LOG] " << a << b << c << std::endl;
}

// Reads a decimal number; saturates instead of wrapping, so that numbers too
// large for the channel range are refused rather than taken modulo 2^32.
unsigned long readNumber(const char*& p) {
    unsigned long v = 0;
    while (*p >= '0' && *p <= '9') {
        // "4294967297" stops growing at 429496729, which is still far above any channel, where
        // 32-bit arithmetic would have wrapped to channel 1. The remaining digits are still
        // skipped, so p ends behind the number.
        if (v <= 100000000UL)
            v = v * 10 + static_cast<unsigned long>(*p - '0');
        ++p;
    }
    return v;
}

} // namespace

PKGLOGdebug::PKGLOGdebug() {
    // A limit that was set beforehand is kept; only 0 is replaced.
    if (instanceCount == 0 && pldChanLimit == 0)
        pldChanLimit = 32;
    instanceCount++;
}

PKGLOGdebug::~PKGLOGdebug() {
    instanceCount--;
    // Copying is deleted, so constructor and destructor calls balance and the count reaches 0 with
    // the last instance.
    if (instanceCount <= 0 && pldStreamP) {
        *pldStreamP << "[LOG] " << pldTime() << " Start auto-close..." << std::endl;
        pldClose();
    }
}

const char* PKGLOGdebug::pldTime() {
    if (!pldStreamP) {
        timeBuf[0] = 0;
        return timeBuf;
    }
    const VCLOCK_NOW now = vclock_Now();
    std::snprintf(timeBuf, sizeof(timeBuf), "[%lu.%06lu]", static_cast<unsigned long>(now.sec),
                  static_cast<unsigned long>(now.usec));
    return timeBuf;
}

const char* PKGLOGdebug::pldHTime() {
    time_t now = static_cast<time_t>(vclock_Seconds());
    struct tm tmv;
    // strftime gives 0 when the text does not fit and leaves the buffer undefined, hence the "?"
    // in its place.
    if (!localtime_r(&now, &tmv) || strftime(hTimeBuf, sizeof(hTimeBuf), "%d-%b-%Y %H:%M:%S %Z", &tmv) == 0)
        std::snprintf(hTimeBuf, sizeof(hTimeBuf), "?");
    return hTimeBuf;
}

int PKGLOGdebug::pldOpen(const char* path, unsigned long flags) {
    // A second open leaves the current log and its path untouched.
    if (pldStreamP) {
        *pldStreamP << "[LOG] " << pldTime() << " Debug log is already open" << std::endl;
        return 0;
    }
    if (!path || !*path)
        return 0;

    char name[PATH_MAX];
    int r;
    if (flags & PLD_NOPID)
        r = std::snprintf(name, sizeof(name), "%s", path);
    else
        r = std::snprintf(name, sizeof(name), "%s.%lu", path, static_cast<unsigned long>(getpid()));
    // snprintf returns the length it needed, so a name that was cut short is refused instead of
    // opening a different file.
    if (r < 0 || static_cast<size_t>(r) >= sizeof(name))
        return 0;
    mode_t mode = (flags & PLD_MODE600) ? 0600 : 0644;

    // The default path lies in a shared directory: never follow a link, and
    // accept only a regular file of our own with a single name. The open does
    // not block, so a pipe planted at the path cannot hold the server; the
    // flag is cleared again once the file is known to be a regular one.
    const int openFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Created with 0600 whatever the flags, so the file is never more open than that before the
    // checks pass; fchmod then sets the final mode, unaffected by the umask and also on a file
    // that already existed. Old contents stay because of O_APPEND.
    int fd = ::open(name, openFlags, 0600);
    if (fd < 0)
        return 0;
    struct stat st;
    int fl;
    // The order matters: nothing about the file is changed until type, owner and link count have
    // been accepted, and fl is read before it is used to clear O_NONBLOCK.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        (fl = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || fchmod(fd, mode) != 0) {
        ::close(fd);
        return 0;
    }

    // Buffer and stream are made at the first successful open and reused by later ones.
    if (!fileBuf) {
        fileBuf = new FdLineBuf;
        fileStream = new std::ostream(fileBuf);
    }
    fileBuf->Attach(fd);
    // An error state left from earlier use would make the stream discard everything written to it.
    fileStream->clear();

    std::free(pldPathP);
    pldPathP = strdup(name);
    // From here on the macros write, so the buffer must already hold the new descriptor.
    pldStreamP = fileStream;

    *pldStreamP << kStars39 << std::endl;
    *pldStreamP << "[LOG] " << pldTime() << " Debug log to file " << name << std::endl;
    *pldStreamP << "[LOG] " << pldHTime() << std::endl;
    return 1;
}

void PKGLOGdebug::pldClose() {
    if (!pldStreamP)
        return;
    *pldStreamP << "[LOG] " << pldTime() << " Close debug file." << std::endl;
    *pldStreamP << "[LOG] " << pldHTime() << std::endl;
    *pldStreamP << kStars37 << std::endl;
    // Only our own file is closed; a stream put in place by someone else
    // (a test capturing the lines) is just let go.
    if (fileBuf && pldStreamP == fileStream)
        fileBuf->Close();
    // Cleared last, because the closing lines above still need the stream.
    pldStreamP = nullptr;
    std::free(pldPathP);
    pldPathP = nullptr;
}

// Applies a command to *mask: a sign, then an optional list of numbers and ranges. With the mask
// at 0, "+1-3,5" gives 0x2E; "-2" then leaves 0x2A. On failure *mask is unchanged.
int PKGLOGdebug::pldDecodeChans(const char* chans, uint32_t* mask) {
    if (!chans || !*chans || !mask)
        return 0;
    char cmd = chans[0];
    const char* p = chans + 1;
    bool haveList = *p != 0;
    uint32_t list = 0;
    while (*p) {
        if (*p < '0' || *p > '9') {
            chanError("Illegal command character");
            return 0;
        }
        unsigned long lo = readNumber(p);
        unsigned long hi = lo;
        if (*p == '-') {
            ++p;
            if (*p < '0' || *p > '9') {
                chanError("Bad data after range");
                return 0;
            }
            hi = readNumber(p);
            if (hi < lo) {
                chanError("Low channel in range must not", " be bigger than high channel");
                return 0;
            }
        }
        // Also keeps the shift below within 32 bits while the limit is at most 32. With the limit
        // still 0, every number is refused.
        if (lo >= pldChanLimit || hi >= pldChanLimit) {
            char num[16];
            std::snprintf(num, sizeof(num), "%u", pldChanLimit ? pldChanLimit - 1 : 0u);
            chanError("Channels must be numbered from 0 to ", num, ", inclusive");
            return 0;
        }
        if (*p != 0 && *p != ',') {
            chanError("Channels must be delimited by '", ",", "'");
            return 0;
        }
        for (unsigned long c = lo; c <= hi; ++c)
            list |= 1u << c;
        // A comma at the very end is accepted, since the loop simply finishes there.
        if (*p == ',')
            ++p;
    }
    uint32_t m = *mask;
    switch (cmd) {
    case '+':
        // A bare "+" replaces the mask with the standard set; it does not add to it. A bare "-"
        // clears every channel.
        m = haveList ? (m | list) : pldStdChanSet;
        break;
    case '-':
        m = haveList ? (m & ~list) : 0;
        break;
    case '=':
        if (!haveList) {
            chanError("Must specify list with '", "=", "'");
            return 0;
        }
        m = list;
        break;
    default: {
        char c[2] = {cmd, 0};
        chanError("Bad command '", c, "'");
        return 0;
    }
    }
    *mask = m;
    return 1;
}

int PKGLOGdebug::pldSetChannels(const char* chans) {
    if (pldStreamP)
        *pldStreamP << "[LOG] " << pldTime() << " Channel command: " << (chans ? chans : "") << std::endl;
    if (!pldDecodeChans(chans, &pldChanSet))
        return 0;
    if (pldStreamP) {
        *pldStreamP << "[LOG] "
                    << "New channel setting: ";
        pldPrintChans(pldStreamP, pldChanSet);
        *pldStreamP << std::endl;
    }
    return 1;
}

// Changes only the set that a later bare "+" loads; the channels enabled now stay as they are.
int PKGLOGdebug::pldStdChannels(const char* chans) {
    if (pldStreamP)
        *pldStreamP << "[LOG] " << pldTime() << " Channel command: " << (chans ? chans : "") << std::endl;
    if (!pldDecodeChans(chans, &pldStdChanSet))
        return 0;
    if (pldStreamP) {
        *pldStreamP << "[LOG] "
                    << "Standard channels: ";
        pldPrintChans(pldStreamP, pldStdChanSet);
        *pldStreamP << std::endl;
    }
    return 1;
}

// Writes the mask in the list form the decoder reads: 0x2E comes out as "1-3,5", and an empty mask
// as "(none)".
void PKGLOGdebug::pldPrintChans(std::ostream* os, uint32_t mask) {
    if (!os)
        return;
    unsigned limit = pldChanLimit ? pldChanLimit : 32;
    bool any = false;
    unsigned c = 0;
    while (c < limit) {
        if (!((mask >> c) & 1u)) {
            ++c;
            continue;
        }
        unsigned first = c;
        // The limit is tested first so that the shift never reaches 32.
        while (c + 1 < limit && ((mask >> (c + 1)) & 1u))
            ++c;
        if (any)
            *os << ",";
        *os << first;
        if (c > first)
            *os << "-" << c;
        any = true;
        ++c;
    }
    if (!any)
        *os << "(none)";
}

std::string PKGLOGdebug::pldEscaped(const char* text) {
    std::string out;
    for (const char* s = text; s && *s; ++s) {
        // Unsigned, so bytes from 0x80 up do not count as negative and pass through unchanged.
        unsigned char c = static_cast<unsigned char>(*s);
        switch (c) {
        case '\\':
            // Doubling the backslash keeps a literal backslash followed by n distinct from an
            // escaped newline.
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const PldValue& v) {
    return os << PKGLOGdebug::pldEscaped(v.text);
}
