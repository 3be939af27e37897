/*
 * Runs a log's worker, a loop that takes messages from the receiver in chunks and applies them to
 * the shared line list, the filtered list and the search service. Runs of consecutive lines are
 * prepared in parallel, then dated and inserted in arrival order. Search, column and filter
 * messages rebuild matches, facet data or the filtered list over all lines held so far. After each
 * chunk the change callback runs; the loop ends on a Close message, or when nothing arrives and
 * every sender is gone.
 */
#include "core/log_worker.hpp"

#include <chrono>
#include <thread>

#include "core/log_processor.hpp"
#include "core/logging.hpp"
#include "core/parallel.hpp"
#include "core/util.hpp"

namespace trelvan::log_processor {
namespace {

using namespace std::chrono_literals;

// Lines per slice when a run of lines is prepared side by side.
constexpr size_t kMinSlice = 256;

struct Worker {
    SharedLines lines;
    SharedLines filtered_lines;
    SharedSearchSvc svc;
    // Carried across runs and passed to finish_raw_log_data for each line in arrival order.
    std::optional<int64_t> last_timestamp;
    std::optional<Regex> column_pattern;
    std::optional<std::set<std::string>> facet_columns;
    // Without filters every line goes through process_log_data and filtered_lines is left
    // unfilled.
    std::optional<FacetFilters> filters;

    // A run of consecutive lines: the searches and the column pattern cannot change within it (only this
    // worker changes them), so the per-line work is done side by side and only dating, counting and
    // inserting keep arrival order.
    void on_lines(std::vector<RawLogLine>& raws) {
        // The searches are copied under the read lock, so the lock is not held during the parallel
        // work.
        std::vector<SearchPtr> searches = svc->read()->searches;
        std::vector<PreparedLine> prepared(raws.size());
        parallel_for(raws.size(), kMinSlice, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) prepared[i] = prepare_raw_log_data(std::move(raws[i]), searches);
        });
        LogList records;
        records.reserve(raws.size());
        // Kept sequential because last_timestamp threads through the lines in arrival order.
        for (auto& p : prepared) records.push_back(finish_raw_log_data(std::move(p), last_timestamp));
        parallel_for(records.size(), kMinSlice, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                records[i]->extract_all_search_matches();
                if (column_pattern) extract_custom_column_data(*records[i], *column_pattern);
            }
        });
        for (auto& line : records) insert(std::move(line));
    }

    void insert(LogDataPtr line) {
        if (facet_columns) extract_facet_data(*line, svc, *facet_columns);
        // The write lock is held from finding the position to inserting, so no other writer can
        // move the slot in between.
        auto all = lines->write();
        const size_t at = util::insertion_point(*all, *line);
        if (!filters) {
            process_log_data(line, svc);
        } else if (filters->matches(*line)) {
            process_log_data(line, svc);
            filtered_lines->write()->push_back(line);
        }
        // Inserted at its sorted position rather than appended, so a late line can land inside the
        // list.
        all->insert(all->begin() + std::ptrdiff_t(at), std::move(line));
    }

    void on_add_search(const SearchPtr& search) {
        // Hits are stored as indices under the read lock and revisited after taking the write
        // lock.
        std::vector<size_t> hits;
        LogList found;
        std::unordered_map<int64_t, int32_t> per_minute;
        {
            auto all = lines->read();
            for (size_t i = 0; i < all->size(); ++i) {
                const LogDataPtr& line = (*all)[i];
                if (!search->query.is_match(line->content())) continue;
                hits.push_back(i);
                if (!filters || filters->matches(*line)) found.push_back(line);
                // Per-minute counts take every hit, including lines the facet filters leave out.
                if (auto dt = line->date_time()) ++per_minute[util::minute_bucket(*dt)];
            }
        }
        svc->write()->timeline_data.counts.insert_or_assign(search, std::move(per_minute));

        auto all = lines->write();
        for (size_t i : hits) {
            // Guards against the list having shrunk between releasing the read lock and taking the
            // write lock.
            if (i >= all->size()) continue;
            const LogDataPtr& line = (*all)[i];
            line->add_match(search);
            // Clearing and re-extracting rebuilds the line's match spans with the new search
            // included.
            line->clear_search_matches();
            line->extract_all_search_matches();
        }
        svc->write()->add_search_with_findings(search, std::move(found));
    }

    void on_remove_search(const SearchPtr& search) {
        auto all = lines->read();
        auto service = svc->write();
        service->findings.erase(search);
        auto& list = service->searches;
        // Only the first search with the same id is erased.
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->id == search->id) {
                list.erase(it);
                break;
            }
        service->timeline_data.counts.erase(search);
        for (const auto& line : *all) {
            line->remove_matches_of(search->id);
            line->clear_search_matches();
            line->extract_all_search_matches();
        }
    }

    void on_apply_column_config(Regex pattern, std::optional<std::set<std::string>> facets) {
        // Facet data is cleared first, since every line's facets are extracted again below.
        svc->read()->facet_data.write()->clear();
        {
            auto all = lines->read();
            for (const auto& line : *all) {
                extract_custom_column_data(*line, pattern);
                if (facets) extract_facet_data(*line, svc, *facets);
                line->clear_search_matches();
                line->extract_all_search_matches();
            }
        }
        // The new pattern and facets are stored only after the rebuild, and later runs use them.
        facet_columns = std::move(facets);
        column_pattern = std::move(pattern);
    }

    void on_apply_facet_filters(FacetFilters received) {
        received.clear_inactive();
        {
            auto service = svc->write();
            // Active counts only the filters left after clear_inactive.
            service->facet_filter_active = received.active_count != 0;
            service->timeline_data.clear();
            // Findings and the timeline are emptied here and refilled by process_log_data for each
            // matching line.
            for (auto& [_, list] : service->findings) list.clear();
        }
        filtered_lines->write()->clear();
        // When the lock is not had within 5 s, the filtered list stays empty but the filters are
        // still stored.
        if (auto all = lines->try_read_for(5000ms)) {
            for (const auto& line : **all) {
                if (!received.matches(*line)) continue;
                process_log_data(line, svc);
                filtered_lines->write()->push_back(line);
            }
        }
        filters = std::move(received);
    }

    // Handles a chunk in order; returns false on the close message (the rest of the chunk is dropped).
    bool handle(std::vector<WorkerMsg>& chunk) {
        std::vector<RawLogLine> run;
        auto flush = [&] {
            if (run.empty()) return;
            on_lines(run);
            run.clear();
        };
        for (auto& msg : chunk) {
            if (auto* line = std::get_if<worker_msg::LogLine>(&msg)) {
                run.push_back(std::move(line->line));
                continue;
            }
            // Pending lines are flushed before any control message, so their order relative to it
            // is kept.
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

void log_processor(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc, WorkerReceiver receiver,
                   ChangeCallback on_change, bool is_k8s) {
    Worker worker{std::move(lines), std::move(filtered_lines), std::move(svc), {}, {}, {}, {}};
    // Kubernetes streams extract pod and container facets from the first line.
    if (is_k8s) worker.facet_columns = std::set<std::string>{std::string(kPodCol), std::string(kContainerCol)};

    // One chunk per tick of a 1 ms timer whose missed ticks fire at once.
    auto next_tick = std::chrono::steady_clock::now();
    std::vector<WorkerMsg> chunk;
    chunk.reserve(kChunkSize);
    for (;;) {
        chunk.clear();
        while (chunk.empty()) {
            // Each wait lasts at most one second; an empty chunk with senders still alive waits
            // again.
            receiver.recv_chunk_until(chunk, kChunkSize, std::chrono::steady_clock::now() + 1s);
            if (chunk.empty() && receiver.senders_gone()) {
                logging::get("trelvan::log_processor")->info("Closing stream");
                return;
            }
        }
        if (next_tick > std::chrono::steady_clock::now()) std::this_thread::sleep_until(next_tick);
        // The tick advances by 1 ms whatever the wait, so after a chunk that took 5 ms the next
        // five chunks run without sleeping.
        next_tick += 1ms;

        if (!worker.handle(chunk)) {
            logging::get("trelvan::log_processor")->info("Closing stream");
            return;
        }
        // Called once per chunk, not once per message.
        if (on_change) on_change();
    }
}

}  // namespace trelvan::log_processor
