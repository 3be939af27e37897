#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvan {

// A UTC instant: whole seconds since the Unix epoch plus a nanosecond fraction (0 ..< 1e9, or up to
// 2e9 - 1 for a leap second). Valid years are -262143 ..= 262142.
struct DateTime {
    int64_t secs = 0;
    uint32_t nanos = 0;

    static constexpr int64_t kMinSecs = -8334601228800LL;  // -262143-01-01T00:00:00Z
    static constexpr int64_t kMaxSecs = 8210266876799LL;   // +262142-12-31T23:59:59Z

    static std::optional<DateTime> from_secs(int64_t secs, uint32_t nanos = 0);
    // Full RFC 3339: date 'T' time, optional fraction, then 'Z' or an offset (the result is in UTC).
    static std::optional<DateTime> parse_rfc3339(std::string_view text);

    // Nanoseconds since the epoch; nullopt when the value does not fit a signed 64-bit integer.
    std::optional<int64_t> timestamp_nanos() const;
    // The instant `ns` nanoseconds after the epoch (the inverse of timestamp_nanos; every such value is in range).
    static DateTime from_timestamp_nanos(int64_t ns);

    // Formats with strftime-like specifiers: %Y %m %d %H %M %S %F %T %y %b %e %j %%, %.3f %.6f %.9f and
    // %f (nine fraction digits).
    std::string format(std::string_view pattern) const;
    // RFC 3339 with nine fraction digits and 'Z'.
    std::string to_rfc3339() const;

    struct Civil {
        int64_t year;
        unsigned month, day, hour, minute, second;
    };
    Civil civil() const;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d);
// Days in month `m` (1 to 12) of year `y`.
unsigned days_in_month(int64_t y, unsigned m);

// Seconds since the epoch of the system clock, with nanoseconds.
DateTime now_utc();

}  // namespace trelvan
