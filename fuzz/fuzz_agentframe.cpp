// Fuzz target of the agent channel's receiver: the input is what the agent
// sends (24-byte text headers and payloads), read message by message until
// the channel reports an error or the end. Byte 0 picks the receive form:
// bit 0 a caller buffer of the size in byte 1 (times 64) instead of an
// allocated one, bit 1 the unscramble hook of the test scrambler.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vcomm.h"

namespace {
// A stand-in unscrambler: reverses the bytes, refuses an odd first byte.
int reverseHook(int, char* in, int len, char** out, int* outLen) {
    if (len > 0 && (in[0] & 1))
        return COMM_E_RECV;
    *out = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!*out)
        return COMM_E_NOMEM;
    for (int i = 0; i < len; ++i)
        (*out)[i] = in[len - 1 - i];
    *outLen = len;
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Everything must fit into the socket's buffer before the reader starts.
    if (size < 2 || size > 100000)
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t done = 2;
    while (done < size) {
        ssize_t n = send(sv[0], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(sv[0]);
    comm_InitPackage(nullptr, nullptr, nullptr, (data[0] & 2) ? reverseHook : nullptr);
    COMM_CHANNEL ch;
    std::memset(&ch, 0, sizeof ch);
    ch.sock = sv[1];
    ch.blocking = 1;
    for (int i = 0; i < 1000; ++i) {
        int type = 0, flags = 0, len = 0;
        char* buf = nullptr;
        char* own = nullptr;
        if (data[0] & 1) {
            len = data[1] * 64;
            own = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
            buf = own;
        }
        int rc = comm_ReceiveFromSocket(&ch, &type, &flags, &buf, &len);
        if (own != nullptr) {
            std::free(own);
        } else if (rc == 0) {
            std::free(buf);
        }
        if (rc != 0 || len == 0)
            break;
    }
    close(sv[1]);
    comm_InitPackage(nullptr, nullptr, nullptr, nullptr);
    return 0;
}
