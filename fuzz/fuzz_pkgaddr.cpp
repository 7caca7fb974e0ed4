// Fuzz target: package-address text into an address and back to text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pkgnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No host-name look-ups while fuzzing: they would go to the resolver.
    PKGNETbNetPack::pnPkgOptions = 1;
    static std::ostringstream sink;
    PKGNETbNetPack::pnDebugP = (size & 1) ? &sink : nullptr;
    std::string text(reinterpret_cast<const char*>(data), size);
    PKGNETpkgControl pc;
    PKGNETbAddress* a = pc.pnpcNewAddr(text.c_str());
    if (a != nullptr) {
        const char* t0 = a->pnaPkgAddr(0);
        const char* t1 = a->pnaPkgAddr(1);
        if (t0 != nullptr) {
            // What the writer gives must read back to the same address.
            PKGNETpkgControl again;
            PKGNETbAddress* b = again.pnpcNewAddr(t0);
            if (b == nullptr || !(*a == *b)) {
                __builtin_trap();
            }
            delete b;
        }
        (void)t1;
        std::ostringstream os;
        a->pnaPrint(&os);
        delete a;
    }
    sink.str(std::string());
    PKGNETbNetPack::pnDebugP = nullptr;
    return 0;
}
