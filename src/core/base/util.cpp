#include "core/base/util.hpp"

namespace trelvan::util {

std::optional<DateTime> datetime_from_timestamp(int64_t secs) { return DateTime::from_secs(secs, 0); }

DateTime timestamp_without_seconds(const DateTime& dt) {
    int64_t s = dt.secs - ((dt.secs % 60) + 60) % 60;
    return DateTime{s, 0};
}

}  // namespace trelvan::util
