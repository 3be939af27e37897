#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/color.hpp"
#include "core/base/result.hpp"
#include "core/base/uuid.hpp"
#include "core/logs/facet_filters.hpp"
#include "core/logs/log_data.hpp"
#include "core/logs/search.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan {

// Per search the number of matching lines per minute (UTC epoch seconds of the minute's start).
struct TimelineData {
    std::unordered_map<SearchPtr, std::unordered_map<int64_t, int32_t>, SearchPtrHash, SearchPtrEq> counts;
    std::unordered_set<int64_t> minutes;
    void clear() {
        counts.clear();
        minutes.clear();
    }
};

// Per facet column the count of each value; both levels in text order.
struct FacetData {
    std::map<std::string, std::map<std::string, uint32_t, std::less<>>, std::less<>> values;
    void clear() { values.clear(); }
};

using Findings = std::unordered_map<SearchPtr, LogList, SearchPtrHash, SearchPtrEq>;

// One log's search service, shared by the UI and the worker behind a reader-writer lock
// (`SharedSearchSvc`). The UI changes searches and filters only through the sending operations, and
// never while it holds a lock of the log.
class SearchSvc {
public:
    SearchSvc(WorkerSender sender, std::vector<SearchPtr> first_searches);

    std::vector<SearchPtr> searches;
    Findings findings;
    TimelineData timeline_data;
    WorkerSender sender;
    mutable RwLock<FacetData> facet_data;
    bool show_facet_view = false;
    bool facet_filter_active = false;

    // Compiles the query, picks the colour and sends the new search. Uses only `sender`.
    static Status search(const WorkerSender& sender, std::optional<Uuid> id, const std::string& name,
                         const std::string& query, std::optional<Color32> color);
    static Status add_search(const WorkerSender& sender, SearchPtr search);
    static Status remove_search(const WorkerSender& sender, const SearchPtr& search);
    static void apply_facet_filters(const WorkerSender& sender, FacetFilters filters);

    // Worker only, under the service's write lock.
    void add_search_with_findings(SearchPtr search, LogList findings_list);
};

using SharedSearchSvc = std::shared_ptr<RwLock<SearchSvc>>;

namespace util {
// The colour remembered per query text during one run, so the same query looks alike in every log.
RwLock<std::unordered_map<std::string, Color32>>& colors();
}  // namespace util

}  // namespace trelvan
