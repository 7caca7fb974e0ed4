// Test helper: a fresh directory below /tmp, removed with everything in it
// when the object goes. The name starts with the given prefix.
//
//   TempDir dir("vesk-ssu-");
//   std::string file = dir.Write("case.data", "local-addr=...\n");
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class TempDir {
public:
    explicit TempDir(const std::string& prefix) {
        std::string tmpl = "/tmp/" + prefix + "XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) {
            path = tmpl;
        }
    }
    ~TempDir() {
        // Nothing is removed when the directory could not be made.
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes a file of the directory (name relative to it); its full path.
    std::string Write(const std::string& name, const std::string& content) const {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    std::string path;
};
