// Fuzz target: the start-up file reader (line splitting, comments, escapes,
// settings) over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "pkgssufile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::ostringstream sink;
    PKGSSUbPkg::pspDebugP = &sink;
    FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (size == 0 || fp == nullptr) {
        if (fp != nullptr)
            std::fclose(fp);
        PKGSSUbPkg::pspDebugP = nullptr;
        return 0;
    }
    PKGSSUserverFILE file(nullptr);
    file.pssReadLines(fp);
    std::fclose(fp);
    sink.str(std::string());
    PKGSSUbPkg::pspDebugP = nullptr;
    return 0;
}
