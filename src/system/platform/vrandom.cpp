/*
 * Fills buffers from an installed test source or else from getrandom, which may deliver fewer
 * bytes than asked, so the loop continues from what it already has.
 */
#include "vrandom.h"

#include <cerrno>
#include <sys/random.h>

namespace {

VRANDOM_SOURCE testSource = nullptr;

} // namespace

int vrandom_Bytes(void* buf, size_t n) {
    if (testSource)
        return testSource(buf, n);
    unsigned char* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(p + got, n - got, 0);
        if (r < 0) {
            // A signal interrupted the wait; nothing was lost.
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<size_t>(r);
    }
    return 0;
}

VRANDOM_SOURCE vrandom_SetForTests(VRANDOM_SOURCE source) {
    VRANDOM_SOURCE old = testSource;
    testSource = source;
    return old;
}
