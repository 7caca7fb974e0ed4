// Test helper: host accounts through Debian's NSS wrapper (libnss-wrapper),
// never by touching /etc. The wrapper works only when it is preloaded at
// process start, so a test binary calls NssReexec first thing in main: the
// first run writes the passwd, group and shadow files, sets
// NSS_WRAPPER_PASSWD/GROUP/SHADOW and LD_PRELOAD and runs itself again;
// the second run (and every child it starts, such as tamb) sees the
// accounts. The files are removed when the second run ends.
//
//   int main(int argc, char **argv) {
//     NssReexec(argc, argv, {{"alice", 1000, NssHash("$6$", "pw")}});
//     ::testing::InitGoogleTest(&argc, argv);
//     return RUN_ALL_TESTS();
//   }
#pragma once

#include <crypt.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

struct NssAccount {
    std::string name;
    unsigned uid;
    std::string shadow;       // the shadow entry's hash
    bool hasShadow = true;    // false: no shadow entry at all
    std::string passwd = "x"; // the passwd entry's password field
    std::string home = "";    // default /home/<name>
    std::string shell = "/bin/sh";
};

// The hash of password made by crypt with a fresh setting of the method
// named by prefix ("$1$", "$6$", "$y$", or "" for DES); "" when the host's
// crypt does not offer the method.
inline std::string NssHash(const char* prefix, const char* password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    const char* s = nullptr;
    if (prefix[0] == '\0') {
        s = "vk"; // DES: the two salt characters are the whole setting
    } else {
        s = crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting);
    }
    if (!s)
        return "";
    struct crypt_data cd;
    std::memset(&cd, 0, sizeof cd);
    const char* h = crypt_r(password, s, &cd);
    if (!h || h[0] == '*')
        return "";
    return h;
}

// True when this process sees the wrapper's accounts.
inline bool NssActive() {
    return getenv("VESK_NSS_DIR") != nullptr;
}

inline void NssRemoveDir() {
    const char* d = getenv("VESK_NSS_DIR");
    if (!d)
        return;
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
}

inline void NssReexec(int argc, char** argv, const std::vector<NssAccount>& accounts) {
    (void)argc;
    if (NssActive()) {
        // The child of the first run: clean up at the end. Children started
        // from here inherit the variables but are not the owner.
        if (getenv("VESK_NSS_OWNER") && std::atoi(getenv("VESK_NSS_OWNER")) == static_cast<int>(getpid())) {
            std::atexit(NssRemoveDir);
        }
        return;
    }
    if (access("/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", R_OK) != 0 &&
        access("/usr/lib/libnss_wrapper.so", R_OK) != 0)
        return; // tests that need accounts skip
    char tmpl[] = "/tmp/vesk_nss_XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    std::string dir = tmpl;
    std::ofstream pw(dir + "/passwd"), gr(dir + "/group"), sh(dir + "/shadow");
    gr << "root:x:0:\nstaff:x:50:\nusers:x:100:\n";
    pw << "root:x:0:0:root:/root:/bin/sh\n";
    for (const NssAccount& a : accounts) {
        std::string home = a.home.empty() ? "/home/" + a.name : a.home;
        pw << a.name << ":" << a.passwd << ":" << a.uid << ":100:" << a.name << ":" << home << ":" << a.shell
           << "\n";
        if (a.hasShadow)
            sh << a.name << ":" << a.shadow << ":19000:0:99999:7:::\n";
    }
    pw.close();
    gr.close();
    sh.close();
    setenv("NSS_WRAPPER_PASSWD", (dir + "/passwd").c_str(), 1);
    setenv("NSS_WRAPPER_GROUP", (dir + "/group").c_str(), 1);
    setenv("NSS_WRAPPER_SHADOW", (dir + "/shadow").c_str(), 1);
    setenv("LD_PRELOAD", "libnss_wrapper.so", 1);
    // The wrapper opens the C library with RTLD_DEEPBIND unless told not to,
    // which the sanitizers' runtime refuses.
    setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
    setenv("VESK_NSS_DIR", dir.c_str(), 1);
    // exec keeps the process id: the re-run owns the directory.
    setenv("VESK_NSS_OWNER", std::to_string(getpid()).c_str(), 1);
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    execv("/proc/self/exe", argv);
    // exec failed: run without the accounts.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    unsetenv("LD_PRELOAD");
    unsetenv("VESK_NSS_DIR");
}
