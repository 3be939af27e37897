// Resident memory of two generated logs opened together through the real file reader and worker (the
// "Errors" search open from the start, "Warnings" added to both once they are loaded): before, with both
// loaded, with one closed, with both closed.
// Closing one log should give back about half of what the two took (90 % of its half at least), closing both
// about all of it (within 5 % of the figure before). "Before"
// is after a small log was opened and closed, so what a first log sets up once is not counted.
//
// Usage: close_memory_bench [LINES] (default 1000000 per file). The files go to $TMPDIR (or /tmp).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench_lines.hpp"
#include "process_probe.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"

using namespace trelvan;

namespace {

// Waits until only `left` long-running tasks remain (each log has a reader and a worker), then a moment
// more so what the tasks let go of at their end is counted.
void settle(KubeSvc& kube, size_t left) {
    while (kube.runtime().blocking_count() > left) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const auto first_path = bench::write_generated_log(n, "close_a");
    const auto second_path = bench::write_generated_log(n, "close_b");

    KubeSvc kube;
    const auto builtins = config::default_saved_searches();
    const long cold = bench::proc_status("VmRSS");
    // What the first log leaves for the rest of the run (the helper threads, their allocator arenas, the
    // stacks kept for new threads) is paid once: a small log is opened and closed before the figures.
    {
        const auto warm_path = bench::write_generated_log(10000, "close_warm");
        auto warm = open_file_log_stream(kube, {search_from_saved_search(builtins[0])}, nullptr, warm_path);
        while (warm->lines->read()->size() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        warm.reset();
        settle(kube, 0);
        std::filesystem::remove(warm_path);
    }
    const long before = bench::proc_status("VmRSS");
    auto first = open_file_log_stream(kube, {search_from_saved_search(builtins[0])}, nullptr, first_path);
    auto second = open_file_log_stream(kube, {search_from_saved_search(builtins[0])}, nullptr, second_path);
    while (first->lines->read()->size() < n || second->lines->read()->size() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // "Warnings" added by hand to both, side by side: the lines it matches get match lists of their own in
    // the general allocator's heap, the two logs' mixed in the same arenas.
    for (auto* log : {&first, &second})
        (void)SearchSvc::add_search((*log)->search_svc->read()->sender, search_from_saved_search(builtins[1]));
    auto searched = [](const auto& log) { return log->search_svc->read()->findings.size() >= 2; };
    while (!searched(first) || !searched(second)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long both = bench::proc_status("VmRSS");
    const size_t slabs_both = record_slabs::mapped_bytes();

    first.reset();
    settle(kube, 2);
    const long one = bench::proc_status("VmRSS");
    const size_t slabs_one = record_slabs::mapped_bytes();

    second.reset();
    settle(kube, 0);
    const long none = bench::proc_status("VmRSS");
    const size_t slabs_none = record_slabs::mapped_bytes();
    std::filesystem::remove(first_path);
    std::filesystem::remove(second_path);

    const double added = double(both - before);
    std::printf("lines: 2 x %zu, load average %.1f\n", n, bench::load_average());
    std::printf("resident: at start %.1f MiB, after a small log opened and closed %.1f MiB\n", double(cold) / 1024,
                double(before) / 1024);
    std::printf("resident: before %.1f MiB, both open %.1f MiB, one closed %.1f MiB, both closed %.1f MiB\n",
                double(before) / 1024, double(both) / 1024, double(one) / 1024, double(none) / 1024);
    std::printf("record slabs mapped: both open %.1f MiB, one closed %.1f MiB, both closed %.1f MiB\n",
                double(slabs_both) / 1048576, double(slabs_one) / 1048576, double(slabs_none) / 1048576);
    std::printf("closing one gave back %.1f %% of what the two added, %.1f %% of its half (target 90 %%)\n",
                100.0 * double(both - one) / added, 200.0 * double(both - one) / added);
    std::printf("both closed: %.3f x the resident memory before\n", double(none) / double(before));
    return 0;
}
