// Applying a custom column set to a big log, as the column menu's "Apply" does: a generated file log goes
// through the real reader and worker, then `WorkerMsg::ApplyColumnConfig` is sent with an expression of the
// generator's kind (level, bracketed id, address, method, path, message) and the facets Level and HttpMethod.
// The clock stops when the facet counts hold every line's values, which the worker adds in slice by slice
// after each slice's lines got their column values and highlights. Meanwhile a "frame" thread takes the shown
// list's read lock, the search service's and then its facet counts' read lock every 2 ms, as a frame with the
// facet button does, and the worst waits are reported.
//
// Baselines of the same run: `grep -oP` with the same expression over the same file (wall and CPU seconds; the
// second of two runs, so the file is in the page cache), and one thread matching the same compiled expression
// (captures) over the contents of the same lines in memory, storing nothing. The apply's CPU seconds are the
// process's while it runs.
//
// Usage: column_apply_bench [LINES] (default 1000000).

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_lines.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/search_svc.hpp"
#include "frame_probe.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPattern =
    R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<Brackets>\[.*\])\s+)"
    R"((?<IpAddress>\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b)\s+)"
    R"((?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)\s+(?<Path>\S+)\s+(?<Message>.*))";

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct GrepRun {
    size_t matches = 0;
    double wall_s = 0, cpu_s = 0;
};

// `grep -oP PATTERN FILE`, its output counted as it comes; the second of two runs.
GrepRun grep_only_matching(const std::string& pattern, const std::filesystem::path& path) {
    const std::string command = "grep -oP '" + pattern + "' '" + path.string() + "'";
    GrepRun run;
    for (int i = 0; i < 2; ++i) {
        run = GrepRun{};
        const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
        const auto t0 = Clock::now();
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[1 << 16];
            while (size_t got = std::fread(buf, 1, sizeof buf, p))
                run.matches += size_t(std::count(buf, buf + got, '\n'));
            pclose(p);
        }
        run.wall_s = seconds_since(t0);
        run.cpu_s = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    }
    return run;
}

size_t facet_total(const SharedSearchSvc& svc, const std::string& name) {
    auto service = svc->read();
    auto facets = service->facet_data.read();
    auto it = facets->values.find(name);
    if (it == facets->values.end()) return 0;
    size_t total = 0;
    for (const auto& [_, count] : it->second) total += count;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::filesystem::path path = bench::write_generated_log(n, "columns");

    KubeSvc kube;
    auto stream = open_file_log_stream(kube, {}, nullptr, path);
    const auto t_ingest = Clock::now();
    while (stream->lines->read()->size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("lines: %zu, file: %.1f MB, ingested in %.2f s\n", n, double(std::filesystem::file_size(path)) / 1e6,
                seconds_since(t_ingest));
    std::printf("machine shared with other builds: figures are noisy\n\n");

    const Regex pattern = Regex::must(kPattern);
    // Baseline: one thread, the same expression over the same contents; it also gives the lines that match.
    size_t matching = 0;
    auto t0 = Clock::now();
    {
        auto all = stream->lines->read();
        for (const auto& line : *all) matching += pattern.captures(line->content()).has_value();
    }
    const double baseline_s = seconds_since(t0);
    const GrepRun grep = grep_only_matching(kPattern, path);

    const WorkerSender sender = stream->search_svc->read()->sender;
    bench::FrameProbe probe(stream->lines, stream->filtered_lines, stream->search_svc, true);
    bool all_ok = true;
    // The second set replaces the first; its level column has another name, so its counts are told apart.
    for (const std::string level : {"Level", "Severity"}) {
        std::string text = kPattern;
        text.replace(text.find("Level"), 5, level);
        const Regex set_pattern = Regex::must(text);
        probe.reset();
        const double cpu0 = cpu_seconds(RUSAGE_SELF);
        t0 = Clock::now();
        if (auto sent =
                sender.send(worker_msg::ApplyColumnConfig{set_pattern, std::set<std::string>{level, "HttpMethod"}});
            !sent) {
            std::fprintf(stderr, "send failed: %s\n", sent.message().c_str());
            return 1;
        }
        // The counts are emptied first, then filled slice by slice: wait for the full total.
        while (facet_total(stream->search_svc, level) < matching)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double apply_s = seconds_since(t0);
        const double apply_cpu_s = cpu_seconds(RUSAGE_SELF) - cpu0;
        double p99, max, gap;
        size_t frames;
        probe.settle();
        probe.report(p99, max, gap, frames);

        size_t with_values = 0;
        {
            auto all = stream->lines->read();
            for (const auto& line : *all) with_values += line->column("Message").has_value();
        }
        const bool ok = with_values == matching && facet_total(stream->search_svc, level) == matching;
        all_ok = all_ok && ok;
        std::printf("set with %s: %zu lines with values (%zu match), facet counts complete: %s\n", level.c_str(),
                    with_values, matching, ok ? "yes" : "NO");
        std::printf("  send to last facet count in: %.3f s (target 1 s)\n", apply_s);
        std::printf(
            "  wall: %.2f x grep -oP (%.3f s, %zu matches; target 2 x), %.2f x one-thread match of the same "
            "expression (%.3f s)\n",
            apply_s / grep.wall_s, grep.wall_s, grep.matches, apply_s / baseline_s, baseline_s);
        std::printf("  CPU: %.3f s = %.2f x grep -oP (%.3f s; target 4 x)\n", apply_cpu_s, apply_cpu_s / grep.cpu_s,
                    grep.cpu_s);
        std::printf(
            "  frame lock waits meanwhile: p99 %.3f ms, max %.3f ms over %zu frames (target 16 ms; longest "
            "gap between frames %.1f ms)\n\n",
            p99, max, frames, gap);
    }
    stream.reset();
    std::filesystem::remove(path);
    return all_ok ? 0 : 1;
}
