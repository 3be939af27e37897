#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/base/regex.hpp"
#include "core/logs/facet_filters.hpp"
#include "core/logs/log_data.hpp"
#include "core/logs/search.hpp"
#include "core/sync/channel.hpp"

namespace trelvan {

// Messages to a log's worker, in this order of kinds.
namespace worker_msg {
struct AddSearch {
    SearchPtr search;
};
struct RemoveSearch {
    SearchPtr search;
};
struct LogLine {
    RawLogLine line;
};
// Lines of one source in their order, handled as that many LogLine messages would be.
struct LogLines {
    LineBatch batch;
};
struct ApplyColumnConfig {
    Regex pattern;
    std::optional<std::set<std::string>> facet_columns;
};
struct ApplyFacetFilters {
    FacetFilters filters;
};
struct Close {};
}  // namespace worker_msg

using WorkerMsg = std::variant<worker_msg::AddSearch, worker_msg::RemoveSearch, worker_msg::LogLine,
                               worker_msg::ApplyColumnConfig, worker_msg::ApplyFacetFilters, worker_msg::Close,
                               worker_msg::LogLines>;

// A batch takes one place of the channel per line, so the channel's bound and the readers' throttle count
// lines however they travel.
template <>
struct ChannelWeight<WorkerMsg> {
    static size_t of(const WorkerMsg& msg) {
        if (const auto* lines = std::get_if<worker_msg::LogLines>(&msg)) return std::max<size_t>(1, lines->batch.size());
        return 1;
    }
};

using WorkerSender = Sender<WorkerMsg>;
using WorkerReceiver = Receiver<WorkerMsg>;

// Capacity of a log's worker channel.
inline constexpr size_t kWorkerChannelCapacity = 22000;

inline std::pair<WorkerSender, WorkerReceiver> worker_channel() {
    return bounded_channel<WorkerMsg>(kWorkerChannelCapacity);
}

}  // namespace trelvan
