// One line of 50 MB in a file tab: from the file through the real reader and worker to its rows drawn in the
// table (headless frames), with the "needle" search open from the start; then a second search added over the
// loaded rows until its findings are in. Baseline of the same run: `grep -c needle FILE` on the same bytes.
//
// Usage: long_line_frame_bench [MB] (default 50). The file goes to $TMPDIR (or /tmp) and is removed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/style.hpp"
#include "bench_lines.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/file_log_reader.hpp"
#include "core/logs/search_svc.hpp"
#include "logview/log_view_wrapper.hpp"
#include "support/imgui_harness.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

size_t findings_of(const SharedSearchSvc& svc, const SearchPtr& search) {
    auto s = svc->read();
    for (const auto& [id, list] : s->findings)
        if (id->id == search->id) return list.size();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50;
    const size_t bytes = mb * 1'000'000;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path path =
        std::filesystem::path(tmp ? tmp : "/tmp") / ("trelvan_long_line_" + std::to_string(getpid()) + ".log");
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
    const size_t rows = (bytes + kMaxFileLineBytes - 1) / kMaxFileLineBytes;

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
    auto frame = [&] {
        const auto f0 = Clock::now();
        h.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 800));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            wrapper.show(ctx, app_ctx);
            ImGui::End();
        });
        slowest_frame = std::max(slowest_frame, seconds_since(f0));
    };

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
    return 0;
}
