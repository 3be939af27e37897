/*
 * Small helpers for time, duration text and the home directory, built on DateTime, std::filesystem
 * and POSIX.
 */
#include "core/base/util.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace trelvan::util {

std::optional<DateTime> datetime_from_timestamp(int64_t secs) { return DateTime::from_secs(secs, 0); }

DateTime timestamp_without_seconds(const DateTime& dt) {
    // This floors to the minute even before the epoch. For secs -61, -61 % 60 is -1 and (-1 + 60)
    // % 60 is 59, giving -120.
    int64_t s = dt.secs - ((dt.secs % 60) + 60) % 60;
    return DateTime{s, 0};
}

std::string format_duration(int64_t seconds) {
    const int64_t s = seconds;
    const int64_t days = s / 86400;
    // hours and minutes are what remains after whole days and whole hours. For example, 90061 s
    // gives days 1, hours 25 - 24 = 1 and minutes 1501 - 1500 = 1, so the text is "1d 1h 1m".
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

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home);
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit as -1, in which case a 16 KiB buffer is used.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

}  // namespace trelvan::util
