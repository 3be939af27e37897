// A new search over a big log, as the search box starts it: a generated file log goes through the real
// reader and worker (with the "Errors" search that opens with every log), then for each pattern
// `SearchSvc::search` is called, and the clock stops when the worker has published the search with its
// findings (the count the user sees is final then). A word is searched as the search box does it,
// case-insensitively ("(?i)" + the word); an argument "re:EXPR" is the expression as typed. Meanwhile a
// "frame" thread takes the shown list's read lock and then the search service's read lock every 2 ms, as a
// frame does, and the worst waits are reported. Also reported: the allocations, heap bytes and growth of the
// log's slabs per matching line the search cost, and how many of its lines hold highlight spans no row asked
// for (none should).
//
// Baselines of the same run: `grep -c` of the same pattern over the same file (`-i -F` for a word, `-E` for an
// expression; the second of two runs, so the file is in the page cache), its wall and CPU time against the
// search's, and one thread running the same
// compiled query over the same lines in memory, on the text a search sees of them.
//
// Usage: search_bench [LINES] [WORD | re:EXPR ...] (default 1000000 lines; error handshake timeout re:^).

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

#include "alloc_counter.hpp"
#include "bench_lines.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"
#include "core/settings/config.hpp"
#include "frame_probe.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds (user and system) of this process, or of its finished children.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// `grep -c FLAGS 'PATTERN' FILE`, the second of two runs: its count, seconds and CPU seconds. The count is
// read back because with its output going to /dev/null grep stops at the first match.
struct GrepRun {
    size_t count = 0;
    double seconds = 0, cpu = 0;
};
GrepRun grep_count(const std::string& flags, const std::string& pattern, const std::filesystem::path& path) {
    const std::string command = "grep -c " + flags + " -e '" + pattern + "' '" + path.string() + "'";
    GrepRun out;
    for (int run = 0; run < 2; ++run) {
        const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
        const auto t0 = Clock::now();
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%zu", &out.count) != 1) out.count = 0;
            pclose(p);
        }
        out.seconds = seconds_since(t0);
        out.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) words = {"error", "handshake", "timeout", "re:^"};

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
        const bool expression = word.starts_with("re:");
        const std::string typed = expression ? word.substr(3) : word;
        const GrepRun grep = grep_count(expression ? "-E" : "-i -F", typed, path);
        const size_t grep_lines = grep.count;
        const double grep_s = grep.seconds;

        // One thread, the same query over the same contents.
        const std::string query = expression ? typed : "(?i)" + word;
        const Regex re = Regex::must(query);
        size_t scan_count = 0;
        auto t0 = Clock::now();
        {
            auto all = stream->lines->read();
            std::string buffer;
            for (const auto& line : *all) scan_count += re.is_match(line->search_text(buffer));
        }
        const double scan_s = seconds_since(t0);

        const size_t before = stream->search_svc->read()->searches.size();
        probe.reset();
        const int64_t allocations_before = bench::allocations(), heap_before = bench::heap_bytes();
        const size_t slabs_before = record_slabs::mapped_bytes();
        const double cpu0 = cpu_seconds(RUSAGE_SELF);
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
        const double search_cpu = cpu_seconds(RUSAGE_SELF) - cpu0;  // the frame probe's share is slight
        const int64_t allocations = bench::allocations() - allocations_before;
        const int64_t heap = bench::heap_bytes() - heap_before;
        const double slabs = double(record_slabs::mapped_bytes()) - double(slabs_before);
        added_searches.push_back(added);
        double p99, max, gap;
        size_t frames;
        probe.settle();
        probe.report(p99, max, gap, frames);

        // Check the result: every finding counted, none holding spans yet, and a row that asks for its spans
        // (every 1000th finding here) gets the search's.
        size_t findings = 0, cached = 0, asked = 0, lit = 0;
        {
            auto service = stream->search_svc->read();
            const auto& list = service->findings.at(added);
            findings = list.size();
            for (const auto& line : list) cached += line->has_search_match_cache();
            for (size_t i = 0; i < list.size(); i += 1000) {
                if (re.find_all(list[i]->content()).empty()) continue;
                ++asked;
                auto spans = list[i]->extract_search_matches(std::nullopt, false);
                lit += spans && std::any_of((*spans)->begin(), (*spans)->end(),
                                            [&](const SearchMatch& m) { return m.search.lock() == added; });
            }
        }
        const bool ok = findings == scan_count && cached == 0 && lit == asked;
        all_ok = all_ok && ok;
        const double per_line = double(std::max<size_t>(findings, 1));
        std::printf(
            "%s \"%s\" (query \"%s\"): %zu findings (grep: %zu lines, one-thread scan: %zu); lines holding "
            "spans no row asked for: %zu; rows asked that show the search: %zu of %zu\n",
            expression ? "expression" : "word", typed.c_str(), query.c_str(), findings, grep_lines, scan_count, cached,
            lit, asked);
        std::printf(
            "  Enter to the final count: %.3f s = %.2f x grep -c %s (%.3f s; target 3 x), %.2f x the "
            "one-thread scan (%.3f s)\n",
            search_s, search_s / grep_s, expression ? "-E" : "-i -F", grep_s, search_s / scan_s, scan_s);
        std::printf("  CPU meanwhile: %.3f s = %.2f x grep's (%.3f s)\n", search_cpu, search_cpu / grep.cpu, grep.cpu);
        std::printf("  allocations per matching line: %.2f (target 1), heap bytes per matching line: %.1f, the "
                    "log's slabs grew by %.1f bytes per matching line\n",
                    double(allocations) / per_line, double(heap) / per_line, slabs / per_line);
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
