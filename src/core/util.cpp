/*
 * Finds where a log record belongs in a list sorted by timestamp, using binary search, and rounds
 * date-times down to the start of their minute.
 */
#include "core/util.hpp"

namespace trelvan::util {

size_t search_offset(const LogList& lines, const LogData& line) {
    if (lines.empty()) return 0;
    if (!(*lines.front() < line)) return 0;
    if (!(line < *lines.back())) return lines.size();
    size_t low = 0, high = lines.size(), mid = 0;
    while (low < high) {
        mid = (low + high) / 2;
        const LogData& at = *lines[mid];
        // Any equal timestamp ends the search early; insertion_point then walks past the rest of
        // that run.
        if (at.same_timestamp(line)) return mid;
        if (line < at) {
            if (mid >= 1 && *lines[mid - 1] < line) return mid;
            high = mid;
        } else {
            low = mid + 1;
            if (mid + 1 < lines.size() && line < *lines[mid + 1]) return mid + 1;
        }
    }
    return mid;
}

size_t insertion_point(const LogList& lines, const LogData& line) {
    if (!line.timestamp()) return lines.size();
    size_t at = search_offset(lines, line);
    while (at < lines.size() && lines[at]->same_timestamp(line)) ++at;
    return at;
}

std::optional<DateTime> datetime_from_timestamp(int64_t secs) { return DateTime::from_secs(secs, 0); }

DateTime timestamp_without_seconds(const DateTime& dt) {
    // Rounds down even for negative seconds: -1 gives ((-1 % 60) + 60) % 60 = 59, so -60.
    int64_t s = dt.secs - ((dt.secs % 60) + 60) % 60;
    return DateTime{s, 0};
}

}  // namespace trelvan::util
