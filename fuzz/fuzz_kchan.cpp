// Fuzz target of the kernel-channel identity queries: the channel's answer
// comes from the input. Byte 0: bit 0 fails the call with the errno of byte
// 1; bit 1 asks WhoIs (the user name is the input's tail up to its first
// NUL) instead of WhoAmI; bit 2 cuts the reply to the length of bytes 2-3.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vesksfr.h"

namespace {
const uint8_t* gData = nullptr;
size_t gSize = 0;

int fuzzCall(int, const void*, int, void* reply, int* replyLen) {
    if (gSize < 4) {
        errno = EPIPE;
        return -1;
    }
    if (gData[0] & 1) {
        errno = gData[1];
        return -1;
    }
    size_t n = gSize - 4;
    if (gData[0] & 4) {
        size_t cut = (static_cast<size_t>(gData[2]) << 8) | gData[3];
        if (cut < n)
            n = cut;
    }
    if (n > static_cast<size_t>(*replyLen)) {
        errno = E2BIG;
        return -1;
    }
    std::memcpy(reply, gData + 4, n);
    *replyLen = static_cast<int>(n);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gData = data;
    gSize = size;
    vesksfr_SetBackend(fuzzCall);
    if (size > 0 && (data[0] & 2)) {
        std::string user(reinterpret_cast<const char*>(data), size);
        user = user.c_str() + (size > 4 ? 4 : size);
        int16_t s = 0;
        veadmapi_WhoIs(user.c_str(), &s);
    } else {
        int32_t a = 0, b = 0;
        int16_t s = 0;
        char name[64];
        veadmapi_WhoAmI(&a, &b, name, &s);
    }
    vesksfr_SetBackend(nullptr);
    return 0;
}
