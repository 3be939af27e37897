// CPU time of one frame of a log tab (headless, no GPU): the same tab with an empty list as the baseline,
// then with 1 and 10 million lines and three active searches, once following the end and once scrolled to
// the middle. Only the rows in view are built, so the frame should not grow with the list.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/style.hpp"
#include "core/kube/log_stream.hpp"
#include "logview/log_view_wrapper.hpp"
#include "support/imgui_harness.hpp"

namespace {

using namespace trelvan;

struct Tab {
    testing::ImGuiHarness h;
    app::AppCtx app_ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    // No reader and no worker: these ends keep the stream's stop sequence deliverable.
    StopSignal stop;
    std::optional<StopReceiver> stop_receiver;
    std::unique_ptr<WorkerReceiver> receiver;
    logview::LogViewWrapper wrapper{app_ctx, LogType::File};

    explicit Tab(size_t n) {
        app::style::setup_fonts(h.ctx);
        app::style::setup_styles(h.ctx, kit::Theme::Dark);
        stop_receiver.emplace(stop.subscribe());
        auto [sender, rx] = worker_channel();
        receiver = std::make_unique<WorkerReceiver>(std::move(rx));
        std::vector<SearchPtr> searches{
            std::make_shared<Search>(Uuid::new_v4(), "errors", Regex::must("ERROR"), kSearchIcon,
                                     Color32{200, 40, 40, 255}),
            std::make_shared<Search>(Uuid::new_v4(), "user", Regex::must("user=\\d+"), kSearchIcon,
                                     Color32{40, 40, 200, 255}),
            std::make_shared<Search>(Uuid::new_v4(), "slow", Regex::must("took \\d{3,}ms"), kSearchIcon,
                                     Color32{230, 200, 40, 255}),
        };
        auto lines = std::make_shared<RwLock<LogList>>();
        {
            auto w = lines->write();
            w->reserve(n);
            for (size_t i = 0; i < n; ++i) {
                std::vector<WeakSearch> matches;
                if (i % 3 == 0) matches.push_back(searches[0]);
                if (i % 5 == 0) matches.push_back(searches[1]);
                if (i % 7 == 0) matches.push_back(searches[2]);
                const std::string content = (i % 3 == 0 ? "ERROR " : "INFO ") + std::string("request ") +
                                            std::to_string(i) + " user=" + std::to_string(i % 977) + " took " +
                                            std::to_string(i % 1500) + "ms path=/api/v1/items";
                w->push_back(LogData::create(LogData::Init{int64_t(i), content, Uuid::new_v4(), file_line_source(),
                                                           std::move(matches), DateTime{int64_t(i), 0}}));
            }
        }
        auto svc = std::make_shared<RwLock<SearchSvc>>(std::in_place, sender, searches);
        auto view = wrapper.log_view->borrow_mut();
        view->title_text = "bench.log";
        view->attach(std::make_unique<LogStreamData>(stop, std::make_shared<RwLock<bool>>(false), lines,
                                                     std::make_shared<RwLock<LogList>>(), svc,
                                                     std::make_shared<StreamStatus>()));
    }

    void frame() {
        h.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 800));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            wrapper.show(ctx, app_ctx);
            ImGui::End();
        });
    }
};

void run(benchmark::State& state, bool middle) {
    const size_t n = size_t(state.range(0));
    Tab tab(n);
    tab.frame();
    if (middle) {
        auto view = tab.wrapper.log_view->borrow_mut();
        view->stick_to_bottom = false;
        // As if the user dragged the scroll bar to the middle.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("log_data_table") != std::string_view::npos)
                ImGui::SetScrollY(w, float(n / 2) * view->log_data_table.row_pitch());
    }
    for (int i = 0; i < 3; ++i) tab.frame();  // the jump lands and the spans of the rows in view are cached
    for (auto _ : state) tab.frame();
    const auto view = tab.wrapper.log_view->borrow();
    state.counters["first_row"] = double(view->first_shown_row);
    state.counters["rows_in_view"] = n ? double(view->last_shown_row - view->first_shown_row + 1) : 0.0;
}

void BM_EmptyList(benchmark::State& state) {
    run(state, false);
}
void BM_FollowingTheEnd(benchmark::State& state) {
    run(state, false);
}
void BM_ScrolledToTheMiddle(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_EmptyList)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FollowingTheEnd)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrolledToTheMiddle)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
