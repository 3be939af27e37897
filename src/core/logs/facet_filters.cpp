/*
 * Prunes and applies a log's facet filters. clear_inactive and keep_only shrink the map from
 * column to its listed values, and matches tests a line against what is left, requiring every
 * filtered column to hold one of its listed values.
 */
#include "core/logs/facet_filters.hpp"

#include "core/logs/log_data.hpp"

namespace trelvan {

void FacetFilters::clear_inactive() {
    for (auto it = filters.begin(); it != filters.end();) {
        std::erase_if(it->second, [](const auto& kv) { return !kv.second; });
        it = it->second.empty() ? filters.erase(it) : std::next(it);
    }
}

bool FacetFilters::keep_only(const std::set<std::string>& columns) {
    bool dropped = false;
    for (auto it = filters.begin(); it != filters.end();) {
        if (columns.contains(it->first)) {
            ++it;
            continue;
        }
        // active_count falls by one for each enabled value of the dropped column.
        for (const auto& [_, on] : it->second)
            if (on) active_count = uint16_t(active_count - 1);
        column_counts.erase(it->first);
        it = filters.erase(it);
        dropped = true;
    }
    for (auto it = column_counts.begin(); it != column_counts.end();)
        it = columns.contains(it->first) ? std::next(it) : column_counts.erase(it);
    return dropped;
}

bool FacetFilters::matches(const LogData& line) const {
    // With no enabled value there is no filtering, so every line passes.
    if (active_count == 0) return true;
    if (filters.empty()) return false;
    for (const auto& entry : filters) {
        const auto& values = entry.second;
        if (values.empty()) return false;
        // A column passes only when the line has a value for it and that value is among the
        // column's listed values.
        const bool settled = line.with_columns([&](const LogColumns& cols) {
            auto v = cols.get(entry.first);
            return v && values.contains(std::string(*v));
        });
        if (!settled) return false;
    }
    return true;
}

}  // namespace trelvan
