#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/date_time.hpp"
#include "core/log_data.hpp"

namespace trelvan::util {

// Index in the timestamp-sorted `lines` where `line` (which has a timestamp) belongs.
size_t search_offset(const LogList& lines, const LogData& line);

// Where a new record goes: the end for a record without timestamp, else after every record with an
// equal timestamp, so equal timestamps keep their arrival order.
size_t insertion_point(const LogList& lines, const LogData& line);

// The instant `secs` whole seconds after the epoch; nullopt outside the date-time range.
std::optional<DateTime> datetime_from_timestamp(int64_t secs);

// The start of the minute of `dt`.
DateTime timestamp_without_seconds(const DateTime& dt);

// Whole epoch seconds of the start of the minute of `dt`: the timeline's bucket key.
inline int64_t minute_bucket(const DateTime& dt) { return timestamp_without_seconds(dt).secs; }

}  // namespace trelvan::util
