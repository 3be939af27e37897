#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace trelvan {

class LogData;

// The facet values a log is filtered by: AND across columns, OR among the enabled values of one column.
struct FacetFilters {
    std::unordered_map<std::string, std::unordered_map<std::string, bool>> filters;
    std::unordered_map<std::string, uint16_t> column_counts;
    uint16_t active_count = 0;

    // Drops disabled values, then columns left without values; the counts stay as they are.
    void clear_inactive();
    // Drops the filters of every column not in `columns`, with their counts; true when any went.
    bool keep_only(const std::set<std::string>& columns);
    bool matches(const LogData& line) const;
};

}  // namespace trelvan
