// CPU time of one frame of the facet pane and of the timeline (headless, no GPU): the facet pane in a
// 450 x 800 region with 10 facets of 1,000 values each (idle, sorted by count, a filter in every facet), and
// the timeline across 1500 points with 5 searches over 1,440 minutes, a day of per-minute bars (idle and with
// the pointer over the bars). The baselines are the same views in the same run with nothing to show (the
// pane without a log, the timeline's empty state). Each frame is timed on its own (thread CPU time); the median
// and the slowest frame of each case are reported with their ratio to the baseline's median. The target is
// 2 ms for each.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/style.hpp"
#include "core/logs/search_svc.hpp"
#include "logview/facet_view.hpp"
#include "logview/timeline_view.hpp"
#include "support/imgui_harness.hpp"

namespace {

using namespace trelvan;

constexpr int kFrames = 300;
constexpr size_t kFacets = 10, kValues = 1000, kSearches = 5, kMinutes = 1440;

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0;
    double max = 0;
};

struct Region {
    testing::ImGuiHarness h;
    float width, height;
    std::function<void(kit::Context&)> draw;

    Region(float w, float hgt, std::function<void(kit::Context&)> d)
        : h(w, hgt), width(w), height(hgt), draw(std::move(d)) {
        app::style::setup_fonts(h.ctx);
        app::style::setup_styles(h.ctx, kit::Theme::Dark);
    }
    void frame() {
        h.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::Begin("region", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            draw(ctx);
            ImGui::End();
        });
    }
    Figures measure() {
        for (int i = 0; i < 5; ++i) frame();
        std::vector<double> ms;
        for (int i = 0; i < kFrames; ++i) {
            const double t0 = thread_cpu_ms();
            frame();
            ms.push_back(thread_cpu_ms() - t0);
        }
        std::sort(ms.begin(), ms.end());
        return {ms[ms.size() / 2], ms.back()};
    }
};

void report(const char* name, const Figures& f, double baseline) {
    std::printf("%-44s median %7.3f ms  max %7.3f ms  median/baseline %6.1fx  %s\n", name, f.median, f.max,
                baseline > 0 ? f.median / baseline : 0.0, f.max <= 2.0 ? "ok" : "ABOVE 2 ms");
}

SharedSearchSvc make_service(WorkerSender sender) {
    return std::make_shared<RwLock<SearchSvc>>(std::in_place, std::move(sender), std::vector<SearchPtr>{});
}

}  // namespace

int main() {
    std::printf("Facet pane and timeline frames, %d frames per case (thread CPU time)\n", kFrames);
    std::printf("The machine may be shared with other builds: the figures are noisy.\n\n");
    auto [tx, rx] = bounded_channel<WorkerMsg>(100000);
    app::AppCtx app_ctx{KubeSvc(1), std::make_shared<app::ConfigCell>(AppConfig{})};

    // The facet pane.
    auto [to_facets, from_log] = unbounded_channel<logview::LogViewMsg>();
    auto [to_empty, from_none] = unbounded_channel<logview::LogViewMsg>();
    logview::FacetView empty_pane(std::move(from_none));
    Region empty_region(450, 800, [&](kit::Context& ctx) { empty_pane.show(ctx, app_ctx); });
    const Figures pane_base = empty_region.measure();
    report("baseline: facet pane without a log", pane_base, pane_base.median);

    SharedSearchSvc facets = make_service(tx);
    {
        auto svc = facets->read();
        auto data = svc->facet_data.write();
        for (size_t f = 0; f < kFacets; ++f)
            for (size_t v = 0; v < kValues; ++v)
                data->values["facet-" + std::to_string(f)]["value-" + std::to_string(v * 7919 % 100000)] =
                    uint32_t(v * 31 % 977 + 1);
    }
    logview::FacetView pane(std::move(from_log));
    pane.set_search(facets);
    Region pane_region(450, 800, [&](kit::Context& ctx) { pane.show(ctx, app_ctx); });
    report("10 facets x 1,000 values", pane_region.measure(), pane_base.median);
    for (size_t f = 0; f < kFacets; ++f) pane.sort_states["facet-" + std::to_string(f)] = {false, 1};
    report("  sorted by count", pane_region.measure(), pane_base.median);
    for (size_t f = 0; f < kFacets; ++f) pane.filter_texts["facet-" + std::to_string(f)] = "VALUE-1";
    report("  a filter in every facet", pane_region.measure(), pane_base.median);

    // The timeline.
    SharedSearchSvc none = make_service(tx);
    Region empty_timeline(1500, 300, [&](kit::Context& ctx) { logview::timeline_view::show(ctx, *none->read()); });
    const Figures line_base = empty_timeline.measure();
    report("baseline: timeline without searches", line_base, line_base.median);

    SharedSearchSvc day = make_service(tx);
    {
        auto svc = day->write();
        const int64_t start = 1714521600;  // a midnight
        for (size_t m = 0; m < kMinutes; ++m) svc->timeline_data.minutes.insert(start + int64_t(m) * 60);
        for (size_t s = 0; s < kSearches; ++s) {
            auto search = std::make_shared<Search>(Uuid::new_v4(), "search " + std::to_string(s), Regex::must("x"),
                                                   kSearchIcon, Color32{uint8_t(50 * s), 120, 200, 255});
            auto& counts = svc->timeline_data.counts[search];
            // Every search misses some minutes, so zero bars are drawn too.
            for (size_t m = 0; m < kMinutes; ++m)
                if ((m + s) % 7 != 0) counts[start + int64_t(m) * 60] = int32_t((m * 13 + s * 5) % 40);
        }
    }
    Region timeline(1500, 300, [&](kit::Context& ctx) { logview::timeline_view::show(ctx, *day->read()); });
    report("5 searches x 1,440 minutes", timeline.measure(), line_base.median);
    timeline.h.mouse_move(750, 100);
    report("  pointer over the bars", timeline.measure(), line_base.median);
    return 0;
}
