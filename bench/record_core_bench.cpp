// Lines per second through the line parser with 0, 1 and 2 active searches, and the bytes each record
// holds beyond its text (counted by a global allocation counter), against a plain copy of the line as
// the baseline of the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "alloc_counter.hpp"
#include "bench_lines.hpp"
#include "core/logs/log_processor.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"

using namespace trelvan;

namespace {

SharedSearchSvc make_svc(int searches) {
    auto [tx, rx] = worker_channel();
    std::vector<SearchPtr> list;
    const char* queries[] = {bench::kErrorsQuery, bench::kWarningsQuery};
    for (int i = 0; i < searches; ++i)
        list.push_back(std::make_shared<Search>(Uuid::new_v4(), "s", Regex::must(queries[i]), kSearchIcon, Color32{}));
    return std::make_shared<RwLock<SearchSvc>>(std::in_place, tx, std::move(list));
}

std::vector<std::string> make_lines(size_t n) {
    bench::LineGenerator gen;
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(gen.next());
    return out;
}

const std::vector<std::string>& lines() {
    static const auto l = make_lines(100000);
    return l;
}

void BM_CopyLine(benchmark::State& state) {
    const auto& src = lines();
    size_t i = 0;
    for (auto _ : state) {
        std::string copy = src[i++ % src.size()];
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CopyLine);

void BM_ProcessRawLogData(benchmark::State& state) {
    auto svc = make_svc(int(state.range(0)));
    const auto& src = lines();
    auto source = line_source("pod-7d9f8c6b5-x2k4q", "app");
    record_slabs::Pool slabs;  // a log's records come from its own slabs, as in the worker
    record_slabs::Filling filling(slabs);
    std::optional<int64_t> last;
    size_t i = 0;
    for (auto _ : state) {
        LogDataPtr rec = log_processor::process_raw_log_data(RawLogLine{source, src[i++ % src.size()]}, last, svc);
        benchmark::DoNotOptimize(rec.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProcessRawLogData)->Arg(0)->Arg(1)->Arg(2);

// Bytes per record beyond its content's text, as the worker keeps it: record, list entry, matches and
// (for matching lines) highlight spans.
void BM_BytesPerRecord(benchmark::State& state) {
    auto svc = make_svc(int(state.range(0)));
    const auto& src = lines();
    auto source = line_source("pod-7d9f8c6b5-x2k4q", "app");
    record_slabs::Pool slabs;
    record_slabs::Filling filling(slabs);
    double per_record = 0;
    for (auto _ : state) {
        std::optional<int64_t> last;
        LogList list;
        list.reserve(src.size());
        size_t text = 0, in_slabs = 0;
        const int64_t heap_before = bench::heap_bytes();
        const size_t slabs_before = record_slabs::handed_out_by_this_thread();
        for (const auto& raw : src) {
            // The raw line is made and consumed inside the count, so its buffer nets out.
            LogDataPtr rec = log_processor::process_raw_log_data(RawLogLine{source, raw}, last, svc);
            rec->extract_all_search_matches();
            text += rec->content().size();
            list.push_back(std::move(rec));
        }
        // Records sit in slabs, which the counting allocator does not see: each takes its size rounded up.
        in_slabs = record_slabs::handed_out_by_this_thread() - slabs_before;
        // The list's own entries are counted at their size, not at the reserve.
        const double bytes = double(bench::heap_bytes() - heap_before) + double(in_slabs) +
                             double(list.size() * sizeof(LogDataPtr));
        per_record = (bytes - double(text)) / double(list.size());
    }
    state.counters["bytes_beyond_text"] = per_record;
}
BENCHMARK(BM_BytesPerRecord)->Arg(0)->Arg(1)->Arg(2)->Iterations(1);

// Placing 200,000 lines of 20 streams into the sorted list, each stream in time order but running up to
// `skew` lines behind the others. Arg 1 picks the way: 0 each line at the place a plain bisection of the
// whole list finds (the baseline), 1 each line at its insertion point, 2 runs of 2048 lines merged in as the
// worker does.
void BM_InsertInterleaved(benchmark::State& state) {
    const size_t skew = size_t(state.range(0));
    constexpr size_t kLines = 200000, kStreams = 20;
    std::vector<LogDataPtr> arrivals;
    arrivals.reserve(kLines);
    // Stream s holds the timestamps k * kStreams + s; a stream behind by `lag` lines sends its line of
    // (logical) time t at t + lag.
    std::vector<std::pair<size_t, int64_t>> order;
    for (size_t t = 0; t < kLines; ++t) {
        const size_t stream = t % kStreams;
        const size_t lag = skew * stream / kStreams;
        order.emplace_back(t + lag, int64_t(t));
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& [_, ts] : order) {
        LogData::Init init;
        init.timestamp = ts * 1000;
        init.content = "line";
        arrivals.push_back(LogData::create(std::move(init)));
    }
    for (auto _ : state) {
        LogList list;
        if (state.range(1) == 2) {
            std::vector<LogDataPtr> run;
            for (size_t i = 0; i < arrivals.size(); i += 2048) {
                run.assign(arrivals.begin() + std::ptrdiff_t(i),
                           arrivals.begin() + std::ptrdiff_t(std::min(arrivals.size(), i + 2048)));
                util::insert_in_order(list, run);
            }
            benchmark::DoNotOptimize(list.size());
            continue;
        }
        for (const auto& line : arrivals) {
            size_t at;
            if (state.range(1) == 0) {
                at = util::search_offset(list, *line);
                while (at < list.size() && list[at]->same_timestamp(*line)) ++at;
            } else {
                at = util::insertion_point(list, *line);
            }
            list.insert_at(at, line);
        }
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kLines));
}
BENCHMARK(BM_InsertInterleaved)->ArgsProduct({{0, 200, 5000, 50000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
