// One line of 50 MB in a file tab: from the file through the real reader and worker to its rows drawn in the
// table (headless frames), with the "needle" search open from the start; then a second search added over the
// loaded rows until its findings are in. Baseline of the same run: `grep -c needle FILE` on the same bytes.
//
// Then a line of a timestamp and 160,000 times "ab " in a tab of its own, and "b" typed into the search box
// with Enter: from Enter to the row drawn with its highlights, frames drawn all the while, against the time
// the search's query takes to find the line's matches alone on a helper thread; medians of five runs each,
// the search removed again between runs.
//
// Usage: long_line_frame_bench [MB] [MATCHES] (defaults 50 and 160000). The files go to $TMPDIR (or /tmp) and
// are removed. It also prints the time of a frame with the 50 MB line in view, against the 16 ms of a frame.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/style.hpp"
#include "bench_lines.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/file_log_reader.hpp"
#include "core/logs/search_svc.hpp"
#include "logview/log_view.hpp"
#include "logview/log_view_wrapper.hpp"
#include "support/imgui_harness.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

size_t findings_of(const SharedSearchSvc& svc, const SearchPtr& search) {
    auto s = svc->read();
    for (const auto& [id, list] : s->findings)
        if (id->id == search->id) return list.size();
    return 0;
}

// One headless frame of the tab in a 1600 x 800 window; `slowest` keeps the longest frame.
void draw_tab(testing::ImGuiHarness& h, logview::LogViewWrapper& wrapper, app::AppCtx& app_ctx, double& slowest) {
    const auto f0 = Clock::now();
    h.host_frame(ImVec2(1600, 800), [&](kit::Context& ctx) { wrapper.show(ctx, app_ctx); });
    slowest = std::max(slowest, seconds_since(f0));
}

std::filesystem::path temp_file(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp ? tmp : "/tmp") / ("trelvan_" + name + "_" + std::to_string(getpid()) + ".log");
}

// The line of many matches: Enter in the search box to the highlighted row, and the slowest frame meanwhile.
void many_matches(testing::ImGuiHarness& h, size_t matches) {
    const std::filesystem::path path = temp_file("many_matches");
    {
        std::string line = "2024-05-01T10:00:06.000000000Z ";
        for (size_t i = 0; i < matches; ++i) line += "ab ";
        std::ofstream(path, std::ios::binary) << line << '\n';
    }
    app::AppCtx app_ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    logview::LogViewWrapper wrapper{app_ctx, LogType::File};
    double slowest = 0;
    auto frame = [&] { draw_tab(h, wrapper, app_ctx, slowest); };
    auto stream = open_file_log_stream(app_ctx.kube_svc, {}, nullptr, path);
    const SharedLines lines = stream->lines;
    const SharedSearchSvc svc = stream->search_svc;
    wrapper.log_view->borrow_mut()->attach(std::move(stream));
    while (lines->read()->size() < 1) frame();
    const LogDataPtr line = lines->read()->front();
    h.mouse_move(800, 400);
    for (int i = 0; i < 3; ++i) frame();

    // Both sides are timed alike: the worker finds the matches on a thread of its own, with the query compiled
    // anew for each Enter, so the baseline runs on one helper thread too, a fresh query each run, and each side
    // is the median of kRuns runs.
    constexpr int kRuns = 5;
    const std::string query_text = logview::search_query("b", logview::SearchMode::CaseInsensitive);
    std::vector<double> find_runs;
    size_t found = 0;
    std::thread([&] {
        for (int i = 0; i < kRuns; ++i) {
            const Regex query = Regex::must(query_text);
            const auto t0 = Clock::now();
            found = query.find_all(line->content()).size();
            find_runs.push_back(seconds_since(t0));
        }
    }).join();

    std::vector<double> enter_runs, spans_runs;
    size_t frames = 0;
    double enter_slowest = 0;  // of the frames from Enter to the highlighted row
    for (int run = 0; run < kRuns; ++run) {
        h.press(kit::key::F, kit::kCtrl);
        frame();
        frame();
        h.type_text("b");
        frame();
        slowest = 0;
        h.press(kit::key::Enter);
        const auto t0 = Clock::now();
        auto highlighted = [&] {
            if (!line->has_search_match_cache()) return false;
            auto spans = line->extract_search_matches(std::nullopt, false);
            return spans && (*spans)->size() == found;
        };
        // Frames keep coming until the row is drawn with the spans in place.
        while (!highlighted()) {
            frame();
            ++frames;
        }
        spans_runs.push_back(seconds_since(t0));
        frame();
        ++frames;
        enter_runs.push_back(seconds_since(t0));
        enter_slowest = std::max(enter_slowest, slowest);
        // The search goes again before the next run, so each run adds it to a line that has none.
        const SearchPtr added = svc->read()->searches.back();
        (void)SearchSvc::remove_search(svc->read()->sender, added);
        auto gone = [&] {
            auto s = svc->read();
            return std::find(s->searches.begin(), s->searches.end(), added) == s->searches.end();
        };
        while (!gone()) frame();
        frame();
    }
    std::filesystem::remove(path);
    const double find_s = median(find_runs), enter_s = median(enter_runs), spans_s = median(spans_runs);
    std::printf("\none line of %zu matches of \"b\" (%.1f kB), medians of %d runs each:\n", found,
                double(line->content().size()) / 1e3, kRuns);
    std::printf("  finding the matches alone on a helper thread (baseline): %.3f s (runs %.3f to %.3f, first %.3f)\n",
                find_s, *std::min_element(find_runs.begin(), find_runs.end()),
                *std::max_element(find_runs.begin(), find_runs.end()), find_runs.front());
    std::printf("  Enter to the highlighted row drawn: %.3f s (%.2f x the baseline, target 2; runs %.3f to %.3f, "
                "first %.3f), %zu frames, slowest frame %.3f s (target 0.1)\n",
                enter_s, enter_s / find_s, *std::min_element(enter_runs.begin(), enter_runs.end()),
                *std::max_element(enter_runs.begin(), enter_runs.end()), enter_runs.front(), frames, enter_slowest);
    std::printf("  of which until the worker had the spans: %.3f s (%.2f x the baseline)\n", spans_s,
                spans_s / find_s);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50;
    const size_t matches = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 160000;
    const size_t bytes = mb * 1'000'000;
    const std::filesystem::path path = temp_file("long_line");
    {
        // Words with a "needle" and a "pin" every 100 kB, all on one line.
        std::string line;
        line.reserve(bytes + 1);
        while (line.size() + 100'000 <= bytes) {
            line += "2024-05-01 needle ";
            line += "pin ";
            while (line.size() % 100'000 != 0) line += "lorem ipsum dolor sit amet ";
            line.resize(line.size() - line.size() % 100'000);
        }
        line += '\n';
        std::ofstream(path, std::ios::binary) << line;
    }
    const size_t rows = (bytes + kMaxLineBytes - 1) / kMaxLineBytes;

    (void)bench::grep_count("needle", path);
    auto t0 = Clock::now();
    const size_t grep_lines = bench::grep_count("needle", path);
    const double grep_s = seconds_since(t0);

    testing::ImGuiHarness h;
    app::style::setup_fonts(h.ctx);
    app::style::setup_styles(h.ctx, kit::Theme::Dark);
    app::AppCtx app_ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    logview::LogViewWrapper wrapper{app_ctx, LogType::File};
    double slowest_frame = 0;
    auto frame = [&] { draw_tab(h, wrapper, app_ctx, slowest_frame); };

    frame();  // builds the font atlas, which is no part of the line's cost
    slowest_frame = 0;

    auto needle = std::make_shared<Search>(Uuid::new_v4(), "needle", Regex::must("needle"), kSearchIcon,
                                           Color32{200, 40, 40, 255});
    t0 = Clock::now();
    auto stream = open_file_log_stream(app_ctx.kube_svc, {needle}, nullptr, path);
    const SharedLines lines = stream->lines;
    const SharedSearchSvc svc = stream->search_svc;
    wrapper.log_view->borrow_mut()->attach(std::move(stream));
    while (lines->read()->size() < rows || findings_of(svc, needle) < rows) frame();
    frame();  // the rows as they now stand
    const double load_s = seconds_since(t0);
    const double load_frame = slowest_frame;

    // Frames with the loaded line in view and nothing else happening: what scrolling past it costs.
    std::vector<double> in_view;
    for (int i = 0; i < 30; ++i) {
        const auto f0 = Clock::now();
        frame();
        in_view.push_back(seconds_since(f0));
    }
    std::sort(in_view.begin(), in_view.end());

    auto pin = std::make_shared<Search>(Uuid::new_v4(), "pin", Regex::must("pin"), kSearchIcon,
                                        Color32{40, 40, 200, 255});
    slowest_frame = 0;
    t0 = Clock::now();
    (void)SearchSvc::add_search(svc->read()->sender, pin);
    while (findings_of(svc, pin) < rows) frame();
    frame();
    const double search_s = seconds_since(t0);

    std::filesystem::remove(path);
    std::printf("one line of %.1f MB in %zu rows; grep -c needle: %zu\n", double(bytes) / 1e6, rows, grep_lines);
    std::printf("grep -c needle (baseline): %.3f s\n", grep_s);
    std::printf("file to rows drawn, with the search's findings: %.3f s (%.1f x grep), slowest frame %.3f s\n",
                load_s, load_s / grep_s, load_frame);
    std::printf("a search added over the rows, to its findings drawn: %.3f s (%.1f x grep), slowest frame %.3f s\n",
                search_s, search_s / grep_s, slowest_frame);
    std::printf(
        "a frame with the line in view: median %.2f ms, second slowest %.2f ms, slowest %.2f ms of %zu (median "
        "%.2f x the 16 ms of a frame at 60 Hz)\n",
        in_view[in_view.size() / 2] * 1e3, in_view[in_view.size() - 2] * 1e3, in_view.back() * 1e3, in_view.size(),
        in_view[in_view.size() / 2] / 0.016);
    if (matches != 0) many_matches(h, matches);
    return 0;
}
