// Listing a directory of n entries through the directory-listing request
// against a bare readdir + stat loop over the same directory.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "catfile.h"

namespace {

// One directory per size, made on first use and removed at exit.
class Fixture {
public:
    // Removal is best effort: the empty branch merely consumes the result of system().
    ~Fixture() {
        for (auto& d : dirs_) {
            std::string cmd = "rm -rf '" + d.second + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        }
    }
    // Returns the directory for n, filling it on the first call: 50,000 gives entry000000 to
    // entry049999. The reference stays valid when other sizes are added, because a std::map does
    // not move its elements.
    const std::string& Dir(int n) {
        auto it = dirs_.find(n);
        if (it != dirs_.end())
            return it->second;
        char tmpl[] = "/tmp/vesk_benchdirXXXXXX";
        std::string path = mkdtemp(tmpl) ? tmpl : "";
        // If no directory could be made the path is empty, this open fails and the loop creates
        // nothing.
        int dfd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; dfd >= 0 && i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry%06d", i);
            // Creating relative to the open directory spares resolving the full path for each
            // entry.
            int fd = openat(dfd, name, O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                close(fd);
        }
        if (dfd >= 0)
            close(dfd);
        return dirs_[n] = path;
    }

private:
    std::map<int, std::string> dirs_;
};

Fixture& fixture() {
    // Built on first use and destroyed at normal exit, which is when the directories are removed.
    static Fixture f;
    return f;
}

// One command object serves all iterations, while each answer belongs to the caller and is deleted
// inside the timed loop.
void BM_FileDir(benchmark::State& state) {
    const std::string& dir = fixture().Dir(static_cast<int>(state.range(0)));
    PCmdFileDir cmd;
    cmd.m_path = dir.c_str();
    for (auto _ : state) {
        PAnswer* a = cmd.Execute();
        benchmark::DoNotOptimize(a);
        if (!a->m_ok)
            state.SkipWithError("listing failed");
        delete a;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReaddirStat(benchmark::State& state) {
    const std::string& dir = fixture().Dir(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DIR* d = opendir(dir.c_str());
        if (!d) {
            state.SkipWithError("opendir failed");
            // The loop must be left here, as d is null and the code below would use it.
            break;
        }
        long kinds = 0;
        while (struct dirent* de = readdir(d)) {
            struct stat st;
            // Flags of 0 follow symbolic links, as stat does. Adding up the modes gives the calls
            // a result that is used.
            if (fstatat(dirfd(d), de->d_name, &st, 0) == 0)
                kinds += st.st_mode & S_IFMT;
        }
        closedir(d);
        benchmark::DoNotOptimize(kinds);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_FileDir)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirStat)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
