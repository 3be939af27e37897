// CPU time of one frame of a log tab (headless, no GPU): the same tab with an empty list as the baseline,
// then with 1 and 10 million lines and three active searches, once following the end and once scrolled to
// the middle. Only the rows in view are built, so the frame should not grow with the list. The table alone
// also draws 1, 10 and 100 million rows of a synthetic list (a thousand lines repeated), which a real log of
// that size would need tens of gigabytes for. A tab of 2,000 containers that all fail draws its strip above the
// lines, closed and opened, against the same tab with every source streaming.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/style.hpp"
#include "core/kube/log_stream.hpp"
#include "logview/constants.hpp"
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

    explicit Tab(size_t n, SharedStreamStatus status = std::make_shared<StreamStatus>()) {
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
                w->push_back(LogData::create(LogData::Init{int64_t(i), content, random_u64(), file_line_source(),
                                                           std::move(matches), DateTime{int64_t(i), 0}}));
            }
        }
        auto svc = std::make_shared<RwLock<SearchSvc>>(std::in_place, sender, searches);
        auto view = wrapper.log_view->borrow_mut();
        view->title_text = "bench.log";
        view->attach(std::make_unique<LogStreamData>(stop, std::make_shared<RwLock<bool>>(false), lines,
                                                     std::make_shared<RwLock<LogList>>(), svc, std::move(status)));
    }

    void frame() {
        h.host_frame(ImVec2(1600, 800), [&](kit::Context& ctx) { wrapper.show(ctx, app_ctx); });
    }
};

void run(benchmark::State& state, bool middle, SharedStreamStatus status = std::make_shared<StreamStatus>(),
         bool strip_open = false) {
    const size_t n = size_t(state.range(0));
    Tab tab(n, std::move(status));
    tab.wrapper.log_view->borrow_mut()->stream_strip.expanded = strip_open;
    tab.frame();
    if (middle) {
        // "Show in log" of the middle line, as a findings window asks for it.
        auto view = tab.wrapper.log_view->borrow_mut();
        const Uuid id = (*view->log_stream->lines->read())[n / 2]->id();
        view->findings_view.show_in_log = logview::components::TableAction::show_in_log(id);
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

// 2,000 containers of which none streams.
void failing_sources(benchmark::State& state, bool strip_open) {
    auto status = std::make_shared<StreamStatus>();
    status->add_sources(2000);
    for (int i = 0; i < 2000; ++i)
        status->set_failure("pod-" + std::to_string(i / 10) + "/c" + std::to_string(i % 10),
                            "no answer from the API server within 10 s");
    run(state, false, status, strip_open);
}
void BM_AllStreaming(benchmark::State& state) {
    run(state, false);
}
void BM_FailingSourcesStripClosed(benchmark::State& state) {
    failing_sources(state, false);
}
void BM_FailingSourcesStripOpen(benchmark::State& state) {
    failing_sources(state, true);
}

// The table alone over a synthetic list, following the end or in the middle.
void table_rows(benchmark::State& state, bool middle) {
    const uint64_t n = uint64_t(state.range(0));
    testing::ImGuiHarness h;
    app::style::setup_fonts(h.ctx);
    app::style::setup_styles(h.ctx, kit::Theme::Dark);
    auto search = std::make_shared<Search>(Uuid::new_v4(), "errors", Regex::must("ERROR"), kSearchIcon,
                                           Color32{200, 40, 40, 255});
    LogList lines;
    for (int i = 0; i < 1000; ++i) {
        std::vector<WeakSearch> matches;
        if (i % 3 == 0) matches.push_back(search);
        lines.push_back(LogData::create(LogData::Init{
            int64_t(i),
            (i % 3 == 0 ? "ERROR " : "INFO ") + std::string("request ") + std::to_string(i) + " path=/api/v1/items",
            random_u64(), file_line_source(), std::move(matches), DateTime{int64_t(i), 0}}));
    }
    const logview::components::TableRows rows{
        n, [&](uint64_t row) -> const LogDataPtr& { return lines[size_t(row % lines.size())]; }};
    const auto columns = logview::constants::default_columns(true);
    logview::components::LogDataTable table;
    table.highlight_search_matches = true;
    if (middle) {
        table.stick_to_bottom = false;
        table.scroll_request = std::make_pair(n / 2, false);
    }
    auto frame = [&] {
        h.host_frame(ImVec2(1600, 800), [&](kit::Context& ctx) { table.show(ctx, rows, columns); });
        table.scroll_request.reset();
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.counters["first_row"] = double(table.first_visible_row.value_or(0));
}

void BM_TableFollowingTheEnd(benchmark::State& state) {
    table_rows(state, false);
}
void BM_TableInTheMiddle(benchmark::State& state) {
    table_rows(state, true);
}

// Each case five times in microseconds, over the given list sizes.
void sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> ns) {
    for (int64_t n : ns) b->Arg(n);
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
void tab_sizes(benchmark::internal::Benchmark* b) {
    sizes(b, {1'000'000, 10'000'000});
}
void table_sizes(benchmark::internal::Benchmark* b) {
    sizes(b, {1'000'000, 10'000'000, 100'000'000});
}

BENCHMARK(BM_EmptyList)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {0}); });
BENCHMARK(BM_FollowingTheEnd)->Apply(tab_sizes);
BENCHMARK(BM_ScrolledToTheMiddle)->Apply(tab_sizes);
BENCHMARK(BM_AllStreaming)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {100'000}); });
BENCHMARK(BM_FailingSourcesStripClosed)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {100'000}); });
BENCHMARK(BM_FailingSourcesStripOpen)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, {100'000}); });
BENCHMARK(BM_TableFollowingTheEnd)->Apply(table_sizes);
BENCHMARK(BM_TableInTheMiddle)->Apply(table_sizes);

}  // namespace

BENCHMARK_MAIN();
