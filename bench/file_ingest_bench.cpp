// End-to-end ingest of a generated log file through the real file reader and worker, with the "Errors"
// search open from the start and the "Warnings" search added, until every line is in the list.
// Baseline of the same run: `grep -c -i error FILE`, a raw scan of the same bytes.
// Memory per line is measured twice: by the peak resident size, and by counting what operator new hands out
// (and gets back) plus the record slabs held once every line is in the list.
//
// Usage: file_ingest_bench [LINES] (default 1000000). The file goes to $TMPDIR (or /tmp) and is removed.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "alloc_counter.hpp"
#include "bench_lines.hpp"
#include "process_probe.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

long held_bytes() { return long(bench::heap_bytes()) + long(record_slabs::mapped_bytes()); }

long peak_rss_kib() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::filesystem::path path = bench::write_generated_log(n, "ingest");
    const auto file_bytes = std::filesystem::file_size(path);

    // Raw-scan baseline, twice so the file is in the page cache for both measurements.
    (void)bench::grep_count("error", path);
    const double grep_cpu0 = bench::cpu_seconds(RUSAGE_CHILDREN);
    auto t0 = Clock::now();
    (void)bench::grep_count("error", path);
    const double grep_s = seconds_since(t0);
    const double grep_cpu = bench::cpu_seconds(RUSAGE_CHILDREN) - grep_cpu0;

    KubeSvc kube;
    const long rss_before = bench::proc_status("VmRSS");
    const long held_before = held_bytes();
    const long allocations_before = long(bench::allocations());
    // SEARCHES=0 or 1 in the environment measures with fewer searches, to see where the time goes.
    const int searches = std::getenv("SEARCHES") ? std::atoi(std::getenv("SEARCHES")) : 2;
    // New settings: "Errors" opens with every log, "Warnings" is added by hand.
    const auto builtins = config::default_saved_searches();
    std::vector<SearchPtr> first;
    if (searches >= 1) first.push_back(search_from_saved_search(builtins[0]));
    const double cpu0 = bench::cpu_seconds(RUSAGE_SELF);
    t0 = Clock::now();
    auto stream = open_file_log_stream(kube, first, nullptr, path);
    WorkerSender sender = stream->search_svc->read()->sender;
    if (searches >= 2)
        (void)SearchSvc::add_search(sender, search_from_saved_search(builtins[1]));
    for (;;) {
        if (stream->lines->read()->size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ingest_s = seconds_since(t0);
    const double ingest_cpu = bench::cpu_seconds(RUSAGE_SELF) - cpu0;
    const long peak = peak_rss_kib();
    const long held = held_bytes() - held_before;
    const long allocations = long(bench::allocations()) - allocations_before;

    size_t findings = 0;
    {
        auto svc = stream->search_svc->read();
        for (const auto& [_, list] : svc->findings) findings += list.size();
    }
    stream.reset();
    std::filesystem::remove(path);

    const double per_line = (double(peak - rss_before) * 1024.0 - double(file_bytes)) / double(n);
    std::printf("lines: %zu, file: %.1f MB, findings: %zu\n", n, double(file_bytes) / 1e6, findings);
    std::printf("grep -c -i error (baseline): %.3f s\n", grep_s);
    std::printf("ingest through reader and worker: %.3f s = %.0f lines/s (%.2f x the grep time)\n", ingest_s,
                double(n) / ingest_s, ingest_s / grep_s);
    std::printf("CPU time: ingest %.3f s (%.0f ns/line), grep %.3f s (%.2f x)\n", ingest_cpu, ingest_cpu * 1e9 / double(n),
                grep_cpu, ingest_cpu / grep_cpu);
    std::printf("peak resident memory beyond the file's bytes: %.1f bytes/line\n", per_line);
    std::printf("held by operator new and the record slabs beyond the file's bytes: %.1f bytes/line; "
                "%.3f allocations/line\n",
                (double(held) - double(file_bytes)) / double(n), double(allocations) / double(n));
    return 0;
}
