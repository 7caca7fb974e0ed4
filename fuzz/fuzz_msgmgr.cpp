// Fuzz target of the message file reader: the input is a message file; a few
// codes and texts are looked up in it, with small and large buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "msgmgr.h"

namespace {
// Rewriting a file on a disk costs milliseconds; in memory, microseconds.
std::string fuzzDir() {
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzDir() + "/vesk_fuzz_msg_" + std::to_string(getpid()) + ".msg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    msgmgr_SetMessageFileName(path.c_str());
    static const int codes[] = {1285, 0x501, 0x401, 0x2701, -1, 0, 0x7FFF, 0x10003};
    char big[2048], small[8];
    for (int code : codes) {
        msgmgr_GetMessage(code, sizeof big, big);
        if (!std::memchr(big, 0, sizeof big))
            __builtin_trap();
        msgmgr_GetMessage(code, sizeof small, small);
        if (!std::memchr(small, 0, sizeof small))
            __builtin_trap();
    }
    msgmgr_GetText(0x10000, 3, sizeof big, big);
    return 0;
}
