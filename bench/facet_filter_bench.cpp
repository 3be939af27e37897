// A facet filter on a big pod log, as a check box in the facet pane sends it: a million generated lines
// from 300 pods of two containers each go through the real worker (with the "Errors" search that opens with
// every log), then one pod is checked with `SearchSvc::apply_facet_filters` and the clock stops when the
// filtered list holds all of that pod's lines; then the filter is cleared again and the clock stops when the
// list holds every line. Meanwhile a "frame" thread takes the locks a frame takes every 2 ms and the worst
// waits are reported.
//
// Baseline of the same run: one thread testing the same filter against every line in memory.
//
// Usage: facet_filter_bench [LINES] [PODS] (default 1000000 lines, 300 pods).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_lines.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"
#include "frame_probe.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Waits until the filtered list is complete: the flag as expected and `rows` lines in the list.
double wait_for(LogStreamData& stream, bool active, size_t rows, Clock::time_point t0) {
    for (;;) {
        const bool flag = stream.search_svc->read()->facet_filter_active;
        if (flag == active && stream.filtered_lines->read()->size() == rows) return seconds_since(t0);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void report(bench::FrameProbe& probe, const char* what, double s, double baseline_s) {
    double p99, max, gap;
    size_t frames;
    probe.settle();
    probe.report(p99, max, gap, frames);
    std::printf("%s: %.3f s (target 1 s; ratio to the one-thread baseline %.2f)\n", what, s, s / baseline_s);
    std::printf(
        "  frame lock waits meanwhile: p99 %.3f ms, max %.3f ms over %zu frames (2 ms apart; longest gap "
        "between frames %.1f ms)\n\n",
        p99, max, frames, gap);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const size_t pods = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300;

    std::vector<LineSourcePtr> sources;
    for (size_t p = 0; p < pods; ++p)
        for (const char* c : {"app", "sidecar"})
            sources.push_back(line_source("pod-" + std::to_string(p), c));

    KubeSvc kube;
    const auto builtins = config::default_saved_searches();
    std::vector<SearchPtr> first{search_from_saved_search(builtins[0])};
    std::thread feeder;
    const auto t_ingest = Clock::now();
    auto stream = open_log_stream(kube, first, nullptr, true, [&](const LogStreamParts& parts) {
        feeder = std::thread([sender = parts.sender, &sources, n] {
            bench::LineGenerator gen;
            for (size_t i = 0; i < n; ++i)
                (void)sender.send(worker_msg::LogLine{RawLogLine{sources[(i * 7919) % sources.size()], gen.next()}});
        });
    });
    while (stream->lines->read()->size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    feeder.join();
    size_t pod_values = 0;
    {
        auto svc = stream->search_svc->read();
        auto facets = svc->facet_data.read();
        pod_values = facets->values.at(std::string(kPodCol)).size();
    }
    std::printf("lines: %zu from %zu pods (facet \"Pod\" has %zu values), ingested in %.2f s\n", n, pods, pod_values,
                seconds_since(t_ingest));
    std::printf("machine shared with other builds: figures are noisy\n\n");
    const WorkerSender sender = stream->search_svc->read()->sender;

    FacetFilters one;
    one.filters[std::string(kPodCol)]["pod-17"] = true;
    one.column_counts[std::string(kPodCol)] = 1;
    one.active_count = 1;

    // Baseline: one thread, the same filter over every line.
    size_t expected = 0;
    auto t0 = Clock::now();
    {
        auto all = stream->lines->read();
        for (const auto& line : *all) expected += one.matches(*line);
    }
    const double baseline_s = seconds_since(t0);
    std::printf("baseline, one thread testing the filter on every line: %.3f s (%zu lines pass)\n\n", baseline_s,
                expected);

    bench::FrameProbe probe(stream->lines, stream->filtered_lines, stream->search_svc);
    probe.reset();
    t0 = Clock::now();
    SearchSvc::apply_facet_filters(sender, one);
    report(probe, "check one pod: click to filtered list complete", wait_for(*stream, true, expected, t0), baseline_s);

    FacetFilters cleared = one;
    cleared.filters[std::string(kPodCol)]["pod-17"] = false;
    cleared.column_counts[std::string(kPodCol)] = 0;
    cleared.active_count = 0;
    probe.reset();
    t0 = Clock::now();
    SearchSvc::apply_facet_filters(sender, cleared);
    report(probe, "uncheck it: click to every line listed again", wait_for(*stream, false, n, t0), baseline_s);

    stream.reset();
    return 0;
}
