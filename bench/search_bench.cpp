// A new search over a big log, as the search box starts it: a generated file log goes through the real
// reader and worker (with the "Errors" search that opens with every log), then for each word
// `SearchSvc::search` is called with the name = the word and the query "(?i)" + the word, and the clock
// stops when the worker has published the search with its findings, which it does after every matching
// line got its highlight spans. Meanwhile a "frame" thread takes the shown list's read lock and then the
// search service's read lock every 2 ms, as a frame does, and the worst waits are reported.
//
// Baselines of the same run: `grep -c -i WORD FILE` (a raw scan of the same bytes) and one thread running
// the same compiled query over the same lines in memory, on the text a search sees of them.
//
// Usage: search_bench [LINES] [WORD...] (default 1000000 lines; error handshake timeout).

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
#include "frame_probe.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"
#include "frame_probe.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) words = {"error", "handshake", "timeout"};

    const std::filesystem::path path = bench::write_generated_log(n, "search");

    KubeSvc kube;
    const auto builtins = config::default_saved_searches();
    std::vector<SearchPtr> first{search_from_saved_search(builtins[0])};
    auto stream = open_file_log_stream(kube, first, nullptr, path);
    const auto t_ingest = Clock::now();
    while (stream->lines->read()->size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("lines: %zu, file: %.1f MB, ingested in %.2f s (first search: \"%s\")\n", n,
                double(std::filesystem::file_size(path)) / 1e6, seconds_since(t_ingest), builtins[0].name.c_str());
    std::printf("machine shared with other builds: figures are noisy\n\n");
    const WorkerSender sender = stream->search_svc->read()->sender;

    bench::FrameProbe probe(stream->lines, stream->filtered_lines, stream->search_svc);
    bool all_ok = true;
    std::vector<SearchPtr> added_searches;
    for (const auto& word : words) {
        // Raw-scan baseline, twice so the file is in the page cache.
        (void)bench::grep_count(word, path);
        auto t0 = Clock::now();
        const size_t grep_count = bench::grep_count(word, path);
        const double grep_s = seconds_since(t0);

        // One thread, the same query over the same contents.
        const std::string query = "(?i)" + word;
        const Regex re = Regex::must(query);
        size_t scan_count = 0;
        t0 = Clock::now();
        {
            auto all = stream->lines->read();
            std::string buffer;
            for (const auto& line : *all) scan_count += re.is_match(line->search_text(buffer));
        }
        const double scan_s = seconds_since(t0);

        const size_t before = stream->search_svc->read()->searches.size();
        probe.reset();
        t0 = Clock::now();
        if (auto sent = SearchSvc::search(sender, std::nullopt, word, query, std::nullopt); !sent) {
            std::fprintf(stderr, "search failed: %s\n", sent.message().c_str());
            return 1;
        }
        SearchPtr added;
        while (!added) {
            {
                auto service = stream->search_svc->read();
                if (service->searches.size() > before) added = service->searches.back();
            }
            if (!added) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const double search_s = seconds_since(t0);
        added_searches.push_back(added);
        double p99, max, gap;
        size_t frames;
        probe.settle();
        probe.report(p99, max, gap, frames);

        // Check the result: every finding counted and highlighted.
        size_t findings = 0, highlighted = 0;
        {
            auto service = stream->search_svc->read();
            const auto& list = service->findings.at(added);
            findings = list.size();
            for (const auto& line : list) highlighted += line->has_search_match_cache();
        }
        const bool ok = findings == scan_count && highlighted == findings;
        all_ok = all_ok && ok;
        std::printf("word \"%s\": %zu findings (grep: %zu lines, one-thread scan: %zu), all highlighted: %s\n",
                    word.c_str(), findings, grep_count, scan_count, highlighted == findings ? "yes" : "NO");
        std::printf("  Enter to last finding highlighted: %.3f s (target 1 s)\n", search_s);
        std::printf("  baselines: grep -c -i %.3f s (ratio %.2f), one-thread scan %.3f s (ratio %.2f)\n", grep_s,
                    search_s / grep_s, scan_s, search_s / scan_s);
        std::printf("  frame lock waits meanwhile: p99 %.3f ms, max %.3f ms over %zu frames (2 ms apart; longest "
                    "gap between frames %.1f ms)\n\n",
                    p99, max, frames, gap);
    }

    // Removing them again, the newest first: the lines' highlights are redone under read locks, then the
    // service forgets the search.
    while (!added_searches.empty()) {
        const SearchPtr search = added_searches.back();
        added_searches.pop_back();
        probe.reset();
        const auto t0 = Clock::now();
        (void)SearchSvc::remove_search(sender, search);
        for (;;) {
            {
                auto service = stream->search_svc->read();
                if (!service->findings.contains(search)) break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const double remove_s = seconds_since(t0);
        double p99, max, gap;
        size_t frames;
        probe.settle();
        probe.report(p99, max, gap, frames);
        std::printf("removing \"%s\": %.3f s; frame lock waits p99 %.3f ms, max %.3f ms over %zu frames\n",
                    search->name().c_str(), remove_s, p99, max, frames);
    }
    stream.reset();
    std::filesystem::remove(path);
    return all_ok ? 0 : 1;
}
