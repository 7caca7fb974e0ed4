/*
 * Sends identity queries through a replaceable backend and limits each call with SIGALRM.
 * vesksfr_SendBuffer puts an 8-byte head before the caller's data, _vesksfr_SendBuffer makes the
 * timed call, and the two veadmapi queries unpack a fixed-size reply whose first four bytes are a
 * status. The handler and the call share CanJump, jmpAlarm and backendFd, which like the SIGALRM
 * disposition are process-wide, so calls must not overlap.
 */
#include "vesksfr.h"
#include "vwire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int G_MaxBlockingSecs = 10;
volatile sig_atomic_t CanJump = 0;
sigjmp_buf jmpAlarm;
int cachedPid = 0;
VESKSFR_CALL backend = nullptr;
// The test backend's socket while a call is under way, closed after a jump.
volatile int backendFd = -1;

int absent_call(int, const void*, int, void*, int*) {
    errno = ENOSYS;
    return -1;
}

// True only if all n bytes moved. MSG_NOSIGNAL makes a closed peer show up as a failed send
// instead of a SIGPIPE.
bool io_all(int fd, void* buf, size_t n, bool writing) {
    char* p = static_cast<char*>(buf);
    return vwire_Transfer(n, [fd, p, writing](size_t done, size_t left) {
               return writing ? send(fd, p + done, left, MSG_NOSIGNAL) : recv(fd, p + done, left, 0);
           }).done == n;
}

// Test backend: sends {u32 sub, u32 length, request}; the peer answers
// {i32 errno (0 = success), u32 length, reply bytes}, or nothing at all.
int socket_call(int sub, const void* req, int reqLen, void* reply, int* replyLen) {
    const char* path = std::getenv("VESK_KCHAN_SOCKET");
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // The length test leaves room for the terminator that strcpy writes.
    if (!path || std::strlen(path) >= sizeof sa.sun_path) {
        errno = ENOSYS;
        return -1;
    }
    std::strcpy(sa.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    backendFd = fd;
    // Common exit once the socket is open. backendFd is cleared before the close so that a timeout
    // cannot close the descriptor twice, and errno is set last because close may change it.
    auto done = [&](int rc, int err) {
        backendFd = -1;
        close(fd);
        errno = err;
        return rc;
    };
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return done(-1, ENOSYS);
    unsigned char hdr[8];
    VWireWriter w(hdr, sizeof hdr);
    w.BE32(static_cast<uint32_t>(sub));
    w.BE32(static_cast<uint32_t>(reqLen));
    if (!io_all(fd, hdr, sizeof hdr, true) ||
        !io_all(fd, const_cast<void*>(req), static_cast<size_t>(reqLen), true))
        return done(-1, EPIPE);
    unsigned char ans[8];
    if (!io_all(fd, ans, sizeof ans, false))
        return done(-1, EPIPE);
    VWireReader r(ans, sizeof ans);
    int err = static_cast<int>(r.BE32());
    uint32_t n = r.BE32();
    // On a peer error the announced length is ignored and no reply bytes are read.
    if (err != 0)
        return done(-1, err);
    // Checked before reading, since *replyLen on entry is the capacity of reply.
    if (n > static_cast<uint32_t>(*replyLen))
        return done(-1, E2BIG);
    if (!io_all(fd, reply, n, false))
        return done(-1, EPIPE);
    *replyLen = static_cast<int>(n);
    return done(0, 0);
}

VESKSFR_CALL current_backend() {
    if (backend)
        return backend;
    return std::getenv("VESK_KCHAN_SOCKET") ? socket_call : absent_call;
}

// Jumps only while a call is armed; an alarm that arrives after CanJump is cleared does nothing.
void alarm_isr(int) {
    if (CanJump == 1) {
        CanJump = 0;
        siglongjmp(jmpAlarm, 1);
    }
}

} // namespace

void vesksfr_SetBackend(VESKSFR_CALL call) {
    backend = call;
}

int vesksfr_SetBlockingInterval(int secs) {
    int old = G_MaxBlockingSecs;
    G_MaxBlockingSecs = secs;
    return old;
}
int vesksfr_GetBlockingInterval() {
    return G_MaxBlockingSecs;
}

int _TranslateError(int err) {
    switch (err) {
    case EPIPE:
        return VESKSFR_E_EPIPE;
    case E2BIG:
        return VESKSFR_E_E2BIG;
    case EAGAIN:
        return VESKSFR_E_EAGAIN;
    case EFAULT:
        return VESKSFR_E_EFAULT;
    case EINTR:
        return VESKSFR_E_EINTR;
    case EPERM:
        return VESKSFR_E_EPERM;
    default:
        return VESKSFR_E_OTHER;
    }
}

int _vesksfr_SendBuffer(const void* req, int reqLen, void* reply, int* replyLen) {
    // Cancels any pending alarm before the handler is replaced.
    alarm(0);
    sigset_t saved, unblock;
    sigprocmask(SIG_SETMASK, nullptr, &saved);
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGALRM);
    struct sigaction sa, old;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = alarm_isr;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGALRM, &sa, &old) != 0)
        return VESKSFR_E_SIGNAL;
    // Unblocked only after the handler is in place, so a SIGALRM already pending reaches alarm_isr
    // and not the previous disposition.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    VESKSFR_CALL call = current_backend();
    volatile int rc;
    volatile int err = 0;
    // The mask is not saved here, so after a jump out of the handler SIGALRM is still blocked;
    // restoring saved below undoes that.
    if (sigsetjmp(jmpAlarm, 0) != 0) {
        rc = VESKSFR_E_TIMEOUT;
        // The jump skipped socket_call's own cleanup, so its socket is closed here.
        int fd = backendFd;
        backendFd = -1;
        if (fd >= 0)
            close(fd);
    } else {
        CanJump = 1;
        // An interval of 0 sets no alarm, and the call then has no time limit.
        alarm(static_cast<unsigned>(G_MaxBlockingSecs));
        rc = call(1, req, reqLen, reply, replyLen);
        // Kept at once, before the cleanup calls below can change errno.
        err = errno;
        CanJump = 0;
    }
    alarm(0);
    sigaction(SIGALRM, &old, nullptr);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    // Only -1 is translated through errno, so ENOSYS from absent_call becomes VESKSFR_E_OTHER;
    // other results, the timeout included, pass through.
    if (rc == -1)
        return _TranslateError(err);
    return rc;
}

int vesksfr_SendBuffer(int code, const void* data, int dataLen, void* reply, int* replyLen) {
    // The data may take at most 8192 - 8 = 8184 bytes, because the head shares the request buffer.
    if (dataLen < 0 || dataLen > VESKSFR_REQ_SIZE - 8 || (dataLen && !data) || !reply || !replyLen)
        return VESKSFR_E_E2BIG;
    if (!cachedPid)
        cachedPid = static_cast<int>(getpid());
    char req[VESKSFR_REQ_SIZE];
    int32_t head[2] = {code, cachedPid};
    std::memcpy(req, head, sizeof head);
    if (dataLen)
        std::memcpy(req + 8, data, static_cast<size_t>(dataLen));
    return _vesksfr_SendBuffer(req, dataLen + 8, reply, replyLen);
}

int veadmapi_WhoAmI(int32_t* first, int32_t* second, char* name, int16_t* shortOut) {
    char reply[VESKSFR_REPLY_SIZE];
    std::memset(reply, 0, sizeof reply);
    int len = sizeof reply;
    int32_t two = 2;
    int rc = vesksfr_SendBuffer(VESKSFR_WHOAMI, &two, sizeof two, reply, &len);
    if (rc != 0)
        return rc;
    int32_t status;
    std::memcpy(&status, reply, 4);
    if (status != 0)
        return status;
    // Tested after the status, so a short reply that carries an error still reports that error.
    if (len != VESKSFR_REPLY_SIZE)
        return VEADMAPI_E_SHORT;
    char block[32];
    std::memcpy(block, reply + 4, sizeof block);
    // Ends the name at the block's last byte, which bounds the strcpy below: offsets 10 to 30 hold
    // 21 characters.
    block[31] = '\0';
    if (first)
        std::memcpy(first, block, 4);
    if (second)
        std::memcpy(second, block + 4, 4);
    if (shortOut)
        std::memcpy(shortOut, block + 8, 2);
    if (name)
        std::strcpy(name, block + 10); // at most 21 characters and the terminator
    return 0;
}

int veadmapi_WhoIs(const char* user, int16_t* shortOut) {
    if (!user)
        return VESKSFR_E_OTHER;
    char reply[VESKSFR_REPLY_SIZE];
    std::memset(reply, 0, sizeof reply);
    int len = sizeof reply;
    // The terminator is sent too, so "abc" makes 4 data bytes and a 12-byte request.
    int rc = vesksfr_SendBuffer(VESKSFR_WHOIS, user, static_cast<int>(std::strlen(user)) + 1, reply, &len);
    if (rc != 0)
        return rc;
    int32_t status;
    std::memcpy(&status, reply, 4);
    if (status != 0)
        return status;
    if (len != VESKSFR_REPLY_SIZE)
        return VEADMAPI_E_SHORT;
    // Offset 12 is the 4-byte status plus offset 8 in the block, the same field veadmapi_WhoAmI
    // returns.
    if (shortOut)
        std::memcpy(shortOut, reply + 12, 2);
    return 0;
}
