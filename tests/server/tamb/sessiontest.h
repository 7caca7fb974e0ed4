// Shared helpers of the end-to-end tests under faults and load: the resident
// memory of a process and counts that the full-count script raises.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace sessiontest {

// Resident memory of a process in KiB (VmRSS), 0 when unknown.
inline long RssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A count from the environment (the full-count script sets them), else def.
inline int CountFromEnv(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

} // namespace sessiontest
