#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/date_time.hpp"

namespace trelvan::util {

// The instant `secs` whole seconds after the epoch; nullopt outside the date-time range.
std::optional<DateTime> datetime_from_timestamp(int64_t secs);

// The start of the minute of `dt`.
DateTime timestamp_without_seconds(const DateTime& dt);

// Whole epoch seconds of the start of the minute of `dt`: the timeline's bucket key.
inline int64_t minute_bucket(const DateTime& dt) { return timestamp_without_seconds(dt).secs; }

// A span of seconds as the pod list writes it: "2d 3h 5m", units that are zero left out, below a minute "".
std::string format_duration(int64_t seconds);

// HOME when set and not empty, else the current user's home from the password database; nullopt when neither
// gives one.
std::optional<std::filesystem::path> home_dir();

}  // namespace trelvan::util
