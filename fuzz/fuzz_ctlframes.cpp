// Fuzz target of the controlling process's dialogue: the input is the byte
// stream of frames (id, 16-bit length, data) that the "ssl" start-up kind
// reads, each processed and answered as in the dialogue. Address messages
// that would open a socket are processed as unknown ones; the addresses
// themselves are fuzzed by the package-address target.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "pkgssussl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A pipe holds 64 KiB without a reader.
    if (size > 60000)
        return 0;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(p[1], data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(p[1]);
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        PKGSSUipc ipc(p[0], sink);
        PKGSSUmsgData msg;
        PKGSSUserverSSL kind;
        int goOn = 1;
        int ok = 1;
        for (int i = 0; i < 10000 && goOn && ok; ++i) {
            ok = msg.psmdReceive(&ipc);
            if (!ok)
                break;
            if (msg.psmdMsgID() == PKGSSU_MSG_PKGNET_ADDR)
                msg.psmdMsgID(0xFF);
            ok = kind.pssInitProcess(&msg, &goOn);
            if (ok)
                ok = msg.psmdSend(&ipc);
        }
    }
    close(p[0]);
    close(sink);
    return 0;
}
