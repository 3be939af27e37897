#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/regex.hpp"
#include "core/logs/log_data.hpp"
#include "core/logs/search_svc.hpp"

namespace trelvan::log_processor {

// The pattern that splits a raw line into its timestamp and its text.
inline constexpr std::string_view kLogLinePattern =
    R"((?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*))";
const Regex& log_line_pattern();

struct LogLineSplit {
    size_t timestamp_start = 0;  // byte offsets of the timestamp group
    size_t timestamp_end = 0;
    size_t data_start = 0;  // the data group runs to the end of the line or its first line feed
    size_t data_end = 0;
};
// The leftmost match of the line pattern, found by a hand-written scanner that gives the engine's results.
std::optional<LogLineSplit> split_log_line(std::string_view line);

// The part of parsing a raw line that depends on nothing but the line and the searches, so lines can be
// prepared side by side: the record is built with the line's own timestamp, if any; finish_raw_log_data
// then dates the lines without one in arrival order.
struct PreparedLine {
    LogDataPtr record;
    bool own_timestamp = false;
    uint64_t matched = 0;  // bit i: the line matched searches[i] (of the first kMatchBits searches)
};
inline constexpr size_t kMatchBits = 64;
PreparedLine prepare_raw_log_data(RawLogLine raw, const std::vector<SearchPtr>& searches);
// The same for a line that stays where it is (in a batch); the record gets a copy of the text.
PreparedLine prepare_log_line(std::string_view line, const LineSourcePtr& source,
                              const std::vector<SearchPtr>& searches);
LogDataPtr finish_raw_log_data(PreparedLine prepared, std::optional<int64_t>& last_timestamp);

// Turns a raw line into a record: its timestamp (or the log's last one), its text and its matching searches.
LogDataPtr process_raw_log_data(RawLogLine raw, std::optional<int64_t>& last_timestamp, const SharedSearchSvc& svc);

// Stores the named groups of `pattern` matched in the line's content as its column values.
void extract_custom_column_data(LogData& line, const Regex& pattern);

// Counts the line's values of the facet columns.
void extract_facet_data(const LogData& line, const SharedSearchSvc& svc, const std::set<std::string>& facet_columns);

// Facet counts gathered away from the service, to be added in at once: many lines per lock of the counts.
using FacetCounts = decltype(FacetData::values);
// Adds the line's values of the facet columns to `counts`, reading them under one hold of its column lock;
// `times` counts them for that many lines with the same values.
void count_facet_values(const LogData& line, const std::set<std::string>& facet_columns, FacetCounts& counts,
                        uint32_t times = 1);
// Adds `counts` to the log's facet counts (the service's read lock, then the counts' write lock).
void add_facet_counts(FacetCounts counts, const SharedSearchSvc& svc);

// Adds the line to the per-minute counts and to the findings of each live search it matches.
// The caller may hold the lines' lock but no lock of the service.
void process_log_data(const LogDataPtr& line, const SharedSearchSvc& svc);
// The same for a run of lines in their order, under one write lock of the service.
void process_log_data(const std::vector<LogDataPtr>& run, const SharedSearchSvc& svc);
// The same for a run of new lines prepared against `searches` (at most kMatchBits of them), whose matches
// are the bits `matched[k]` of line k: no line's lock is taken.
void process_new_log_data(const std::vector<LogDataPtr>& run, const std::vector<uint64_t>& matched,
                          const std::vector<SearchPtr>& searches, const SharedSearchSvc& svc);

}  // namespace trelvan::log_processor
