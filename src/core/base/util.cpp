#include "core/base/util.hpp"

namespace trelvan::util {

std::optional<DateTime> datetime_from_timestamp(int64_t secs) { return DateTime::from_secs(secs, 0); }

DateTime timestamp_without_seconds(const DateTime& dt) {
    int64_t s = dt.secs - ((dt.secs % 60) + 60) % 60;
    return DateTime{s, 0};
}

std::string format_duration(int64_t seconds) {
    const int64_t s = seconds;
    const int64_t days = s / 86400;
    const int64_t hours = s / 3600 - 24 * days;
    const int64_t minutes = s / 60 - 60 * (s / 3600);
    std::string out;
    auto part = [&](int64_t n, char unit) {
        if (!out.empty()) out += ' ';
        out += std::to_string(n);
        out += unit;
    };
    if (s >= 86400) part(days, 'd');
    if (hours > 0) part(hours, 'h');
    if (minutes > 0) part(minutes, 'm');
    return out;
}

}  // namespace trelvan::util
