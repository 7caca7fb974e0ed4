#include "vcomm.h"

#include "vclock.h"
#include "vwire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

COMM_IDLE_FN Comm_IdleFuncPtr = nullptr;
COMM_CRYPT_FN Comm_CryptFuncPtr = nullptr;
COMM_FREE_FN Comm_FreeFuncPtr = nullptr;
COMM_CRYPT_FN Comm_DecryptFuncPtr = nullptr;
int Comm_TimOutConn = 120;
int Comm_TimOutRecv = 60;
int Comm_TimOutSend = 60;

int comm_InitPackage(COMM_IDLE_FN idle, COMM_CRYPT_FN scramble, COMM_FREE_FN freeFn,
                     COMM_CRYPT_FN unscramble) {
    Comm_IdleFuncPtr = idle;
    Comm_CryptFuncPtr = scramble;
    Comm_FreeFuncPtr = freeFn;
    Comm_DecryptFuncPtr = unscramble;
    return 0;
}

int comm_SetTimeout(int conn, int recv, int send) {
    Comm_TimOutConn = conn ? conn : 120;
    Comm_TimOutRecv = recv ? recv : 60;
    Comm_TimOutSend = send ? send : 60;
    return 0;
}

static double now_s() {
    return vclock_Monotonic();
}

double comm_Now() {
    return now_s();
}

// When a transfer that begins now must be done: its own window, cut to the
// channel's deadline when one is set.
static double transfer_end(const COMM_CHANNEL* ch, int window) {
    double end = now_s() + window;
    if (ch->deadline > 0 && ch->deadline < end)
        end = ch->deadline;
    return end;
}

int comm_ConnectToServer(COMM_ENDPOINT* ep, int blocking, int key, uint16_t frameFlags, COMM_CHANNEL* ch) {
    if (!ep || !ep->host || !ch)
        return COMM_E_BADARG;
    if (ep->port == 0 && ep->defaultPort == 0 && !ep->service)
        return COMM_E_BADARG;
    ch->sock = -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return COMM_E_SOCKET;
    int fl = fcntl(s, F_GETFL);
    if (fl < 0 || fcntl(s, F_SETFL, blocking == 1 ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK)) < 0) {
        close(s);
        return COMM_E_BLOCKMODE;
    }
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    addrinfo hints, *res = nullptr;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(ep->host, nullptr, &hints, &res) == 0 && res) {
        sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    } else if (inet_pton(AF_INET, ep->host, &sa.sin_addr) != 1) {
        close(s);
        return COMM_E_HOST;
    }
    if (ep->port == 0) {
        servent* se = ep->service ? getservbyname(ep->service, nullptr) : nullptr;
        if (se) {
            ep->port = ntohs(static_cast<uint16_t>(se->s_port));
        } else if (ep->defaultPort) {
            ep->port = ep->defaultPort;
        } else {
            close(s);
            return COMM_E_SERVICE;
        }
    }
    sa.sin_port = htons(static_cast<uint16_t>(ep->port));
    auto fill = [&]() {
        ch->sock = s;
        ch->blocking = blocking == 1 ? 1 : 0;
        ch->key = key;
        ch->frameFlags = frameFlags;
        ch->deadline = 0;
        return 0;
    };
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return fill();
    if (errno != EINPROGRESS && errno != EAGAIN) {
        close(s);
        return COMM_E_CONNECT;
    }
    double start = now_s();
    while (now_s() - start < Comm_TimOutConn) {
        pollfd p = {s, POLLOUT, 0};
        int r = poll(&p, 1, 5);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            close(s);
            return COMM_E_SELECT;
        }
        if (r > 0) {
            int err = 0;
            socklen_t el = sizeof err;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0)
                return fill();
            close(s);
            return COMM_E_CONNECT;
        }
        if (Comm_IdleFuncPtr)
            Comm_IdleFuncPtr(0);
    }
    close(s);
    return COMM_E_CONNECT;
}

// Waits until the socket is ready or the transfer's end has come. Returns
// false when the time is up or the wait failed.
static bool wait_ready(int fd, short events, double end) {
    for (;;) {
        double left = end - now_s();
        if (left <= 0)
            return false;
        pollfd p = {fd, events, 0};
        int ms = static_cast<int>(left * 1000.0) + 1;
        int r = poll(&p, 1, ms);
        if (r > 0)
            return true;
        if (r == 0)
            continue; // re-evaluate the time left
        if (errno != EINTR)
            return false;
    }
}

// Both transfers run on a non-blocking socket until the transfer's end:
// each round waits for the socket, then moves what it can; a socket that is
// not ready after all, or an interrupted call, lets the idle function run and
// the round try again.

// Reads n bytes unless the peer closes or the transfer's end comes first;
// the count read (0 when the peer closed, whatever came before).
static int read_until(COMM_CHANNEL* ch, void* buf, int n, double end) {
    errno = 0;
    char* p = static_cast<char*>(buf);
    const int fd = ch->sock;
    const VWireMoved m =
        vwire_Transfer(n > 0 ? static_cast<size_t>(n) : 0, [&](size_t done, size_t left) -> ssize_t {
            for (;;) {
                if (!wait_ready(fd, POLLIN, end)) {
                    errno = ETIMEDOUT; // tells a silent peer from one that has closed
                    return -1;
                }
                ssize_t r = recv(fd, p + done, left, MSG_DONTWAIT);
                if (r >= 0)
                    return r;
                if (errno != EAGAIN && errno != EINTR)
                    return -1;
                if (Comm_IdleFuncPtr)
                    Comm_IdleFuncPtr(2);
                errno = 0;
            }
        });
    if (m.ended) { // the peer has closed
        errno = 0;
        return 0;
    }
    return static_cast<int>(m.done);
}

// Writes n bytes unless the transfer's end comes first; the count written.
static int write_until(COMM_CHANNEL* ch, const void* buf, int n, double end) {
    errno = 0;
    const char* p = static_cast<const char*>(buf);
    const int fd = ch->sock;
    const VWireMoved m =
        vwire_Transfer(n > 0 ? static_cast<size_t>(n) : 0, [&](size_t done, size_t left) -> ssize_t {
            for (;;) {
                if (!wait_ready(fd, POLLOUT, end)) {
                    errno = ETIMEDOUT;
                    return -1;
                }
                ssize_t r = send(fd, p + done, left, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0)
                    return r;
                if (r == 0)
                    continue;
                if (errno != EAGAIN && errno != EINTR && errno != ENOMEM && errno != ENOSR &&
                    errno != ENOBUFS)
                    return -1;
                if (Comm_IdleFuncPtr)
                    Comm_IdleFuncPtr(1);
                errno = 0;
            }
        });
    return static_cast<int>(m.done);
}

int comm_BruteRead(COMM_CHANNEL* ch, void* buf, int n) {
    return read_until(ch, buf, n, transfer_end(ch, Comm_TimOutRecv));
}

int comm_BruteWrite(COMM_CHANNEL* ch, const void* buf, int n) {
    return write_until(ch, buf, n, transfer_end(ch, Comm_TimOutSend));
}

int comm_SendToSocket(COMM_CHANNEL* ch, int type, int flags, const void* payload, int len) {
    if (!payload || !ch || ch->sock < 0 || len < 0)
        return COMM_E_BADARG;
    flags |= ch->frameFlags;
    const char* data = static_cast<const char*>(payload);
    char* scrambled = nullptr;
    int outLen = len;
    if (Comm_CryptFuncPtr && (flags & 1)) {
        int outN = 0;
        int st = Comm_CryptFuncPtr(ch->key, const_cast<char*>(data), len, &scrambled, &outN);
        // A scrambler that fails or gives nothing back must not turn the message
        // into an empty one that looks sent.
        if (st != 0 || !scrambled || outN < 0) {
            std::free(scrambled);
            return st != 0 ? st : COMM_E_SEND;
        }
        data = scrambled;
        outLen = outN;
    } else {
        flags &= ~1;
    }
    char hdr[COMM_HDR_SIZE + 1];
    std::snprintf(hdr, sizeof hdr, "PKGP0100%08lx%04x%04x",
                  static_cast<unsigned long>(static_cast<uint32_t>(outLen)),
                  static_cast<unsigned>(flags) & 0xffffu, static_cast<unsigned>(type) & 0xffffu);
    // Header and payload are one transfer with one time limit, written from
    // one buffer: a header sent on its own waits for the peer's delayed
    // acknowledgement before the payload may follow (some 40 ms a message).
    int rc = 0;
    const double end = transfer_end(ch, Comm_TimOutSend);
    std::string message(hdr, COMM_HDR_SIZE);
    message.append(data, static_cast<size_t>(outLen));
    const int total = static_cast<int>(message.size());
    if (write_until(ch, message.data(), total, end) != total)
        rc = COMM_E_SEND;
    if (scrambled) {
        if (Comm_FreeFuncPtr)
            Comm_FreeFuncPtr(scrambled);
        else
            std::free(scrambled);
    }
    return rc;
}

// Parses exactly n hexadecimal digits.
static bool parse_hex(const unsigned char* s, int n, uint32_t* out) {
    if (!s)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        char c = static_cast<char>(s[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

int comm_ReceiveFromSocket(COMM_CHANNEL* ch, int* type, int* flags, char** buf, int* len) {
    if (!ch || !type || !buf || !len || ch->sock < 0)
        return COMM_E_BADARG;
    // The whole message, header and payload, is one transfer with one time
    // limit: a peer that trickles it field by field gains nothing.
    const double end = transfer_end(ch, Comm_TimOutRecv);
    char f[8];
    int r = read_until(ch, f, 4, end);
    if (r == 0 && errno == ETIMEDOUT)
        return COMM_E_RECV;
    if (r == 0) {
        *len = 0;
        return 0;
    }
    if (r < 4)
        return COMM_E_RECV;
    if (std::memcmp(f, "PKGP", 4) != 0)
        return COMM_E_MAGIC;
    if (read_until(ch, f, 4, end) < 4)
        return COMM_E_RECV;
    if (std::memcmp(f, "0100", 4) != 0)
        return COMM_E_VERSION;
    // The rest of the header: payload length, flags and type in hexadecimal
    // digits (8, 4, 4).
    char rest[16];
    if (read_until(ch, rest, 16, end) < 16)
        return COMM_E_RECV;
    VWireReader h(rest, sizeof rest);
    uint32_t plen, pflags, ptype;
    if (!parse_hex(h.Bytes(8), 8, &plen) || !parse_hex(h.Bytes(4), 4, &pflags) ||
        !parse_hex(h.Bytes(4), 4, &ptype))
        return COMM_E_RECV;
    *type = static_cast<int>(ptype);
    if (flags)
        *flags = static_cast<int>(pflags);
    if (plen > static_cast<uint32_t>(COMM_MAX_PAYLOAD))
        return COMM_E_TOOBIG;
    int n = static_cast<int>(plen);
    if ((pflags & 1) && Comm_DecryptFuncPtr) {
        char* raw = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (!raw)
            return COMM_E_NOMEM;
        if (read_until(ch, raw, n, end) < n) {
            std::free(raw);
            return COMM_E_RECV;
        }
        char* out = nullptr;
        int outLen = 0;
        int st = Comm_DecryptFuncPtr(ch->key, raw, n, &out, &outLen);
        std::free(raw);
        if (st != 0 || !out || outLen < 0) {
            std::free(out);
            return st != 0 ? st : COMM_E_RECV;
        }
        if (!*buf) {
            *buf = out;
            *len = outLen;
            return 0;
        }
        if (outLen > *len) {
            std::free(out);
            return COMM_E_TOOBIG;
        }
        std::memcpy(*buf, out, static_cast<size_t>(outLen));
        std::free(out);
        *len = outLen;
        return 0;
    }
    bool own = false;
    if (!*buf) {
        *buf = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (!*buf)
            return COMM_E_NOMEM;
        own = true;
    } else if (n > *len) {
        return COMM_E_TOOBIG;
    }
    if (read_until(ch, *buf, n, end) < n) {
        if (own) {
            std::free(*buf);
            *buf = nullptr;
        }
        return COMM_E_RECV;
    }
    *len = n;
    return 0;
}

int comm_DisconnectSocket(COMM_CHANNEL* ch) {
    if (!ch)
        return COMM_E_BADARG;
    if (ch->sock >= 0)
        close(ch->sock);
    ch->sock = -1;
    return 0;
}

int comm_SetSocketFlags(COMM_CHANNEL* ch, uint16_t flags) {
    if (!ch || ch->sock < 0)
        return COMM_E_BADARG;
    ch->frameFlags = flags;
    return 0;
}

int comm_GetSocketFlags(COMM_CHANNEL* ch, uint16_t* flags) {
    if (!ch || ch->sock < 0 || !flags)
        return COMM_E_BADARG;
    *flags = ch->frameFlags;
    return 0;
}
