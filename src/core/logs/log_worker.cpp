#include "core/logs/log_worker.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/logging.hpp"
#include "core/base/util.hpp"
#include "core/logs/log_processor.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/sync/parallel.hpp"

namespace trelvan::log_processor {
namespace {

using namespace std::chrono_literals;

// Lines per slice when a run of lines is prepared side by side, and per part whose preparing overlaps the
// inserting of the part before.
constexpr size_t kMinSlice = 64;
constexpr size_t kPart = 2048;
// Lines per slice when the lines are scanned for a new search.
constexpr size_t kMinScanSlice = 4096;
// Passing lines per run when a facet filter rebuilds the filtered list.
constexpr size_t kFilterRun = 4096;

struct Worker {
    SharedLines lines;
    SharedLines filtered_lines;
    SharedSearchSvc svc;
    std::optional<int64_t> last_timestamp;
    std::optional<Regex> column_pattern;
    std::optional<std::set<std::string>> facet_columns;
    std::optional<FacetFilters> filters;
    // This log's records and their column values, apart from every other log's.
    record_slabs::Pool slabs;

    // A run of consecutive lines: the searches and the column pattern cannot change within it (only this
    // worker changes them), so the records are built side by side and only dating, counting and inserting
    // keep arrival order. The texts stay where the messages brought them (deques: nothing moves while the
    // run grows) until the records are built; the buffers stay from run to run.
    struct RunLine {
        std::string_view text;
        const LineSourcePtr* source;
        bool cut = false;
    };
    std::deque<LineBatch> batches;
    std::deque<RawLogLine> singles;
    std::vector<RunLine> run;
    std::vector<PreparedLine> prepared;
    std::vector<LogDataPtr> counted, finished;
    std::vector<uint64_t> counted_matches;
    util::TailStamps tail_stamps;  // of `lines`, which only this worker inserts into

    void add_batch(LineBatch&& batch) {
        if (batch.empty()) return;
        const LineBatch& b = batches.emplace_back(std::move(batch));
        for (size_t i = 0; i < b.size(); ++i) run.push_back(RunLine{b.line(i), &b.source, b.cut && i + 1 == b.size()});
    }
    void add_single(RawLogLine&& line) {
        const RawLogLine& l = singles.emplace_back(std::move(line));
        run.push_back(RunLine{l.line, &l.source});
    }

    // The run is prepared in parts side by side, and while the helpers prepare one part this thread counts
    // and inserts the part before it.
    void on_lines() {
        const std::vector<SearchPtr> searches = svc->read()->searches;
        prepared.resize(run.size());
        auto prepare_from = [&](size_t first) {
            return [&, first](size_t begin, size_t end) {
                record_slabs::Filling filling(slabs);
                for (size_t i = first + begin; i < first + end; ++i) {
                    // Highlight spans wait until a row is drawn or asked for: most lines are never shown. A
                    // long line's are made here, since no frame makes them.
                    prepared[i] = prepare_log_line(run[i].text, *run[i].source, searches);
                    if (run[i].cut) prepared[i].record->mark_cut();
                    const LogData& record = *prepared[i].record;
                    if (column_pattern) extract_custom_column_data(*prepared[i].record, *column_pattern);
                    if (record.content().size() > kDrawnSpanBytes) record.extract_all_search_matches();
                }
            };
        };
        auto insert_part = [&](size_t begin, size_t end) {
            if (facet_columns) {
                FacetCounts counts;
                if (column_pattern) {
                    for (size_t i = begin; i < end; ++i) count_facet_values(*prepared[i].record, *facet_columns, counts);
                } else {
                    // Without custom columns a line's facet values are its source's: the lines of one batch
                    // are counted at once.
                    for (size_t i = begin; i < end;) {
                        size_t same = i + 1;
                        while (same < end && run[same].source->get() == run[i].source->get()) ++same;
                        count_facet_values(*prepared[i].record, *facet_columns, counts, uint32_t(same - i));
                        i = same;
                    }
                }
                insert_all(searches, begin, end, &counts);
                return;
            }
            insert_all(searches, begin, end);
        };
        const size_t n = run.size();
        parallel_for(std::min(n, kPart), kMinSlice, prepare_from(0));
        for (size_t begin = kPart; begin < n; begin += kPart) {
            const size_t end = std::min(n, begin + kPart);
            parallel_for_beside(end - begin, kMinSlice, prepare_from(begin), [&] { insert_part(begin - kPart, begin); });
        }
        if (n != 0) insert_part((n - 1) / kPart * kPart, n);
        run.clear();
        batches.clear();
        singles.clear();
        prepared.clear();
    }

    // Inserts the prepared run under one hold of the lines' lock, with one write of the service for the
    // counts and one of the filtered list. The searches each line matched are known from its preparing, so
    // counting takes no line's lock. The facet counts go in under the lines' lock as well, so a clear of the
    // log sees the lines and their counts together or neither.
    void insert_all(const std::vector<SearchPtr>& searches, size_t begin, size_t end, FacetCounts* facets = nullptr) {
        const bool by_bits = searches.size() <= kMatchBits;
        auto all = lines->write();
        for (size_t i = begin; i < end; ++i) {
            PreparedLine& p = prepared[i];
            const uint64_t matched = p.matched;
            LogDataPtr line = finish_raw_log_data(std::move(p), last_timestamp);
            if (!filters) {
                counted_matches.push_back(matched);
            } else if (filters->matches(*line)) {
                counted.push_back(line);
                counted_matches.push_back(matched);
            }
            finished.push_back(std::move(line));
        }
        // Without filters every line counts: they are counted where they stand, before they go into the list.
        const std::vector<LogDataPtr>& to_count = filters ? counted : finished;
        if (!to_count.empty()) {
            if (by_bits) process_new_log_data(to_count, counted_matches, searches, svc);
            else process_log_data(to_count, svc);
        }
        util::insert_in_order(*all, finished, &tail_stamps);
        if (facets) add_facet_counts(std::move(*facets), svc);
        if (filters && !counted.empty()) {
            auto filtered = filtered_lines->write();
            for (auto& line : counted) filtered->push_back(std::move(line));
        }
        counted.clear();
        counted_matches.clear();
    }

    // Only this worker changes the lines and the searches, so the scan of the lines is cut into slices done
    // side by side under one read lock of the lines (frames keep drawing meanwhile; a clear waits for it), and
    // what the slices found is joined in line order. A matching line gets the search before the search is
    // published; its highlight spans wait until a row shows it.
    void on_add_search(const SearchPtr& search) {
        auto all = lines->read();
        ScanResult scan = scan_lines(*all, search);
        auto service = svc->write();
        service->timeline_data.counts.insert_or_assign(search, std::move(scan.per_minute));
        service->add_search_with_findings(search, std::move(scan.found));
    }

    struct ScanResult {
        LogList found;  // the matching lines that pass the facet filters
        std::unordered_map<int64_t, int32_t> per_minute;
    };

    // The lines the search's query matches, tested on the same text as when they arrived, each marked with the
    // search, with their per-minute counts. Each slice tests its lines, then marks those that matched, their
    // match lists growing in the log's slabs. A mark holds a count of the search, so the slices make their marks
    // one slice at a time, each in one burst: threads counting side by side would pass that count from core to
    // core at every line.
    ScanResult scan_lines(const LogList& all, const SearchPtr& search) {
        struct Part {
            std::vector<LogDataPtr> matched;
            std::unordered_map<int64_t, int32_t> per_minute;
        };
        const Regex& query = search->query;
        const WeakSearch weak = search;
        std::mutex marking;
        std::vector<Part> parts(slice_count(all.size(), kMinScanSlice));
        parallel_slices(all.size(), kMinScanSlice, [&](size_t slice, size_t begin, size_t end) {
            Part& part = parts[slice];
            // Lines are in time order, so a minute's hits mostly come one after the other.
            std::optional<int64_t> minute;
            int32_t in_minute = 0;
            std::string buffer;
            auto it = all.begin() + std::ptrdiff_t(begin);
            for (size_t i = begin; i < end; ++i, ++it) {
                const LogDataPtr& line = *it;
                if (!query.is_match(line->search_text(buffer))) continue;
                part.matched.push_back(line);
                if (auto dt = line->date_time()) {
                    const int64_t m = util::minute_bucket(*dt);
                    if (minute != m) {
                        if (minute) part.per_minute[*minute] += in_minute;
                        minute = m;
                        in_minute = 0;
                    }
                    ++in_minute;
                }
            }
            if (minute) part.per_minute[*minute] += in_minute;
            if (part.matched.empty()) return;
            std::vector<WeakSearch> marks(part.matched.size());
            {
                std::lock_guard lock(marking);
                for (auto& mark : marks) mark = weak;
            }
            record_slabs::Filling filling(slabs);
            for (size_t k = 0; k < part.matched.size(); ++k) {
                part.matched[k]->add_match(std::move(marks[k]));
                refresh_highlights(*part.matched[k]);
            }
            if (filters) std::erase_if(part.matched, [&](const LogDataPtr& line) { return !filters->matches(*line); });
        });
        ScanResult out;
        for (auto& part : parts) {
            out.found.append_block(std::move(part.matched));
            if (out.per_minute.empty()) {
                out.per_minute = std::move(part.per_minute);
            } else {
                for (const auto& [m, c] : part.per_minute) out.per_minute[m] += c;
            }
        }
        return out;
    }

    // A line's searches or columns changed: its cached spans go, to be made again when a row shows it. A long
    // line's are made here, since no frame makes them.
    static void refresh_highlights(const LogData& line) {
        line.clear_search_matches();
        if (line.content().size() > kDrawnSpanBytes) line.extract_all_search_matches();
    }

    // The lines are redone first, in slices under read locks, since a line's highlights come from its own
    // matches alone: frames keep drawing meanwhile. Then the service forgets the search in one short write, so
    // its strip label goes once no line shows its colour any more. A line whose matches stay as they were would
    // get back the very spans it has, so its cache stays.
    void on_remove_search(const SearchPtr& search) {
        {
            auto all = lines->read();
            parallel_for(all->size(), kMinScanSlice, [&](size_t begin, size_t end) {
                auto it = all->begin() + std::ptrdiff_t(begin);
                for (size_t i = begin; i < end; ++i, ++it) {
                    const LogDataPtr& line = *it;
                    if (line->remove_matches_of(search->id)) refresh_highlights(*line);
                }
            });
        }
        LogList dropped;  // released after the write lock: a long list takes a while to let go of its lines
        auto service = svc->write();
        if (auto found = service->findings.find(search); found != service->findings.end()) {
            dropped = std::move(found->second);
            service->findings.erase(found);
        }
        auto& list = service->searches;
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->id == search->id) {
                list.erase(it);
                break;
            }
        service->timeline_data.counts.erase(search);
    }

    // Lines are redone in slices side by side under the read lock of `lines`, so frames keep drawing. Each
    // slice counts its facet values on its own and adds them in with one short write of the counts.
    void on_apply_column_config(Regex pattern, std::optional<std::set<std::string>> facets) {
        svc->read()->facet_data.write()->clear();
        {
            auto all = lines->read();
            parallel_for(all->size(), kMinScanSlice, [&](size_t begin, size_t end) {
                record_slabs::Filling filling(slabs);
                FacetCounts counts;
                auto it = all->begin() + std::ptrdiff_t(begin);
                for (size_t i = begin; i < end; ++i, ++it) {
                    LogData& line = **it;
                    extract_custom_column_data(line, pattern);
                    if (facets) count_facet_values(line, *facets, counts);
                    refresh_highlights(line);
                }
                add_facet_counts(std::move(counts), svc);
            });
        }
        facet_columns = std::move(facets);
        column_pattern = std::move(pattern);
        // A filter on a column that is no facet any more could be neither seen nor undone in the facet pane.
        if (filters && filters->keep_only(facet_columns.value_or(std::set<std::string>{})))
            on_apply_facet_filters(*filters);
    }

    void on_apply_facet_filters(FacetFilters received) {
        received.clear_inactive();
        {
            auto service = svc->write();
            service->facet_filter_active = received.active_count != 0;
            service->timeline_data.clear();
            for (auto& [_, list] : service->findings) list.clear();
        }
        filtered_lines->write()->clear();
        if (auto all = lines->try_read_for(5000ms)) {
            // Counted and listed in runs: one short write lock of each per run, not per line, so a frame
            // never queues behind a million of them.
            std::vector<LogDataPtr> run;
            run.reserve(kFilterRun);
            auto flush = [&] {
                if (run.empty()) return;
                process_log_data(run, svc);
                auto filtered = filtered_lines->write();
                for (auto& line : run) filtered->push_back(std::move(line));
                run.clear();
            };
            for (const auto& line : **all) {
                if (!received.matches(*line)) continue;
                run.push_back(line);
                if (run.size() == kFilterRun) flush();
            }
            flush();
        }
        filters = std::move(received);
    }

    // Handles a chunk in order; returns false on the close message (the rest of the chunk is dropped).
    bool handle(std::vector<WorkerMsg>& chunk) {
        auto flush = [&] {
            if (!run.empty()) on_lines();
        };
        for (auto& msg : chunk) {
            if (auto* line = std::get_if<worker_msg::LogLine>(&msg)) {
                add_single(std::move(line->line));
                continue;
            }
            if (auto* lines = std::get_if<worker_msg::LogLines>(&msg)) {
                add_batch(std::move(lines->batch));
                continue;
            }
            flush();
            const bool go_on = std::visit(
                [&](auto& m) {
                    using T = std::decay_t<decltype(m)>;
                    if constexpr (std::is_same_v<T, worker_msg::AddSearch>) on_add_search(m.search);
                    else if constexpr (std::is_same_v<T, worker_msg::RemoveSearch>) on_remove_search(m.search);
                    else if constexpr (std::is_same_v<T, worker_msg::ApplyColumnConfig>)
                        on_apply_column_config(std::move(m.pattern), std::move(m.facet_columns));
                    else if constexpr (std::is_same_v<T, worker_msg::ApplyFacetFilters>)
                        on_apply_facet_filters(std::move(m.filters));
                    else if constexpr (std::is_same_v<T, worker_msg::Close>) return false;
                    return true;
                },
                msg);
            if (!go_on) return false;
        }
        flush();
        return true;
    }
};

}  // namespace

void clear_log_data(RwLock<LogList>& lines, const SharedSearchSvc& svc) {
    auto all = lines.write();
    all->clear();
    auto service = svc->write();
    service->facet_data.write()->clear();
    for (auto& [_, list] : service->findings) list.clear();
    service->timeline_data.counts.clear();
}

void log_processor(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc, WorkerReceiver receiver,
                   ChangeCallback on_change, bool is_k8s) {
    Worker worker{};
    worker.lines = std::move(lines);
    worker.filtered_lines = std::move(filtered_lines);
    worker.svc = std::move(svc);
    if (is_k8s) worker.facet_columns = std::set<std::string>{std::string(kPodCol), std::string(kContainerCol)};

    // One chunk per tick of a 1 ms timer whose missed ticks fire at once.
    auto next_tick = std::chrono::steady_clock::now();
    std::vector<WorkerMsg> chunk;
    chunk.reserve(kChunkSize);
    for (;;) {
        chunk.clear();
        while (chunk.empty()) {
            receiver.recv_chunk_until(chunk, kChunkSize, std::chrono::steady_clock::now() + 1s);
            if (chunk.empty() && receiver.senders_gone()) {
                SPDLOG_LOGGER_INFO(logging::get("trelvan::log_processor"), "Closing stream");
                return;
            }
        }
        if (next_tick > std::chrono::steady_clock::now()) std::this_thread::sleep_until(next_tick);
        next_tick += 1ms;

        if (!worker.handle(chunk)) {
            SPDLOG_LOGGER_INFO(logging::get("trelvan::log_processor"), "Closing stream");
            return;
        }
        if (on_change) on_change();
    }
}

}  // namespace trelvan::log_processor
