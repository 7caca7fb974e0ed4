// The audit query over a generated log of mixed records (every record passes,
// the newest 1,000 are kept) against reading the same file in 64 KiB blocks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "QVAudit.h"
#include "auditwriter.h"
#include "veskini.h"

namespace {

// The query and the plain read are timed over one generated log, which both reach through the
// shared fixture f. fixture() writes the log and the vesk.ini naming it, then points the __VESK__
// variable at their directory. It has to run before the query, which is given no path of its own.
// Both benchmarks count log records as items, so their rates compare directly.
struct Fixture {
    std::string dir;
    std::string log;
    long records = 0;
};

// One log per size, in a directory of its own with a vesk.ini that names it.
Fixture f;

// Only the latest size is kept: another n overwrites the same log file. n must be above zero,
// because zero matches the initial record count and returns before anything is created.
const Fixture& fixture(long n) {
    if (f.records == n)
        return f;
    if (f.dir.empty()) {
        char tmpl[] = "/tmp/vesk_bench_audit_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        f.dir = tmpl;
        // Registered only when the directory is made, so the removal runs once however many sizes
        // follow. The lambda captures nothing, as atexit takes a plain function pointer.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(f.dir, ec);
        });
    }
    f.log = f.dir + "/vesk.audit";
    const uint8_t addr[4] = {127, 0, 0, 1};
    const auditpeer::Bytes kinds[] = {
        auditpeer::Login("joe", "pts/3", 0, 3, 100, "/bin/login"),
        auditpeer::Resource("", "FILE", "/etc/shadow", 0, 5, 0x2, 0, "/usr/bin/vi", "pts/0"),
        auditpeer::Inet(addr, 2, 23, "in.telnetd", 1, 2),
        auditpeer::Admin("USER", "ann", "root", 0, 1, "console", "chusr ann owner(root)"),
        auditpeer::Watchdog("FILE", "/usr/bin/su", 2, 4),
        auditpeer::Start("veskd 1.0.0.144"),
    };
    // Both arrays run parallel to kinds: index 1 pairs the resource record with type 2 and letter
    // D.
    const int kindOf[] = {1, 2, 4, 5, 3, 7};
    const char letterOf[] = {'P', 'D', 'P', 'S', 'W', 'M'};
    auditpeer::Log log;
    log.records.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        size_t k = static_cast<size_t>(i % 6);
        // Times rise by one second a record, so the newest are also the last added. Record 8 has k
        // = 2, an Inet record of type 4 at 1700000008.
        log.Add(1700000000 + static_cast<int32_t>(i), kindOf[k], letterOf[k], kinds[k]);
    }
    log.Write(f.log);
    FILE* ini = std::fopen((f.dir + "/vesk.ini").c_str(), "w");
    std::fprintf(ini, "[logmgr]\naudit_log = %s\n", f.log.c_str());
    std::fclose(ini);
    setenv("__VESK__", f.dir.c_str(), 1);
    veskini_ResetForTests(nullptr, nullptr);
    // Set last, as this value marks the log and its settings as ready for reuse.
    f.records = n;
    return f;
}

void BM_AuditScan(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    double answerHeap = 0;
    for (auto _ : state) {
        PCmdGetAuditRecords q;
        q.m_flags = 0;
        q.m_maxRecords = 1000;
        // Sampled before the query runs and again while the answer is still alive, so the
        // difference is what the answer holds.
        size_t before = mallinfo2().uordblks;
        std::unique_ptr<PAnswer> a(q.Execute());
        // What the scan leaves on the heap is the answer: 1,000 records,
        // whatever the size of the log.
        answerHeap = double(mallinfo2().uordblks) - double(before);
        auto* set = static_cast<PAnswerAuditSet*>(a.get());
        // With 1,000,000 records, 1,000 are kept and 999,000 must be reported as dropped.
        if (set->m_records.GetCount() != 1000 || set->m_dropped != uint32_t(f.records - 1000))
            state.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * f.records);
    state.counters["answer_heap_KiB"] = answerHeap / 1024;
}
BENCHMARK(BM_AuditScan)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    static char buf[64 * 1024];
    for (auto _ : state) {
        // Opened anew in each iteration so that reading starts at the beginning of the file.
        int fd = open(f.log.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;)
            total += static_cast<size_t>(r);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * f.records);
}
BENCHMARK(BM_RawRead)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
