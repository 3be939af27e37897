/*
 * Converts between UTC instants and proleptic Gregorian dates, parses RFC 3339 text, and formats
 * with a small strftime-like language. Two free functions map a date to a day count and back using
 * 400-year cycles; civil, format and parse_rfc3339 build on them. A leap second is held on second
 * 59 with a fraction of one to two billion nanoseconds. parse_rfc3339 produces it, from_secs
 * accepts it, and format prints it as second 60.
 */
#include "core/base/date_time.hpp"

#include <chrono>
#include <cstdio>

namespace trelvan {

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February are counted as months of the previous year, so each year runs from
    // March to February and its leap day comes last.
    y -= m <= 2;
    // An era is a 400-year cycle of 146097 days; subtracting 399 first makes the division floor
    // for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // This offset makes 1970-01-01 day 0: for that date y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 × 146097 + 135080 is exactly 719468.
    return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days counted every 4, 100 and 400 years; for day 0 of the epoch, doe
    // 135080 gives yoe 369 and doy 306.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so 10 and 11 are January and February of the next year; day 0 gives mp
    // 10, so January 1, 1970.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

namespace {

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool digits(std::string_view s, size_t pos, size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + unsigned(c - '0');
    }
    return true;
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, where plain division gives 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

unsigned days_in_month(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

std::optional<DateTime> DateTime::from_secs(int64_t secs, uint32_t nanos) {
    if (secs < kMinSecs || secs > kMaxSecs || nanos >= 2'000'000'000u) return std::nullopt;
    return DateTime{secs, nanos};
}

std::optional<DateTime> DateTime::parse_rfc3339(std::string_view s) {
    unsigned year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return std::nullopt;
    // Second 60 is accepted for a leap second, and the day is checked against the month's length
    // in that year, so 29 February is refused in a common year.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    size_t pos = 19;
    uint32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t n = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits beyond the ninth are read but dropped, so the fraction is truncated to
            // nanoseconds.
            if (n < 9) nanos = nanos * 10 + uint32_t(s[pos] - '0');
            ++n;
            ++pos;
        }
        if (n == 0) return std::nullopt;
        // Pads to nine digits: ".5" reads as 5 and becomes 500000000.
        for (size_t i = n; i < 9; ++i) nanos *= 10;
    }
    if (pos >= s.size()) return std::nullopt;
    int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        unsigned oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // An offset of "+05:30" is 19800 seconds; it is subtracted below to give UTC.
        offset = (s[pos] == '+' ? 1 : -1) * int64_t(oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    if (second == 60) {
        // A leap second is kept as the fraction past 1e9 of second 59.
        second = 59;
        nanos += 1'000'000'000u;
    }
    const int64_t secs =
        days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second - offset;
    return from_secs(secs, nanos);
}

std::optional<int64_t> DateTime::timestamp_nanos() const {
    int64_t s = secs;
    int64_t n = int64_t(nanos);
    // A negative second with a fraction is rewritten as the next second plus a negative fraction,
    // so the product stays in range at the lowest value: -9223372037 s and 145224192 ns become
    // -9223372036 × 1e9 - 854775808.
    if (s < 0 && n > 0) {
        s += 1;
        n -= 1'000'000'000;
    }
    int64_t out;
    if (__builtin_mul_overflow(s, int64_t(1'000'000'000), &out)) return std::nullopt;
    if (__builtin_add_overflow(out, n, &out)) return std::nullopt;
    return out;
}

DateTime::Civil DateTime::civil() const {
    const int64_t days = floor_div(secs, 86400);
    // rem stays between 0 and 86399 before the epoch too: -1 gives day -1 and 86399, which is
    // 23:59:59.
    const int64_t rem = secs - days * 86400;
    Civil c{};
    civil_from_days(days, c.year, c.month, c.day);
    c.hour = unsigned(rem / 3600);
    c.minute = unsigned(rem % 3600 / 60);
    c.second = unsigned(rem % 60);
    return c;
}

std::string DateTime::format(std::string_view p) const {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Civil c = civil();
    const unsigned frac = nanos % 1'000'000'000u;
    // A leap-second fraction prints as second 60, with frac keeping only its part below one
    // second.
    const unsigned sec = c.second + (nanos >= 1'000'000'000u ? 1 : 0);
    std::string out;
    char buf[32];
    for (size_t i = 0; i < p.size(); ++i) {
        // A lone % at the end of the pattern is copied as it is.
        if (p[i] != '%' || i + 1 >= p.size()) {
            out.push_back(p[i]);
            continue;
        }
        const char f = p[++i];
        switch (f) {
            case 'Y':
                // Years outside 0 to 9999 get a sign and at least four digits: -1 prints as -0001
                // and 10000 as +10000.
                if (c.year >= 0 && c.year <= 9999) std::snprintf(buf, sizeof buf, "%04lld", (long long)c.year);
                else std::snprintf(buf, sizeof buf, "%+05lld", (long long)c.year);
                out += buf;
                break;
            // Kept non-negative, so year -1 gives 99.
            case 'y': std::snprintf(buf, sizeof buf, "%02lld", (long long)(((c.year % 100) + 100) % 100)); out += buf; break;
            case 'm': std::snprintf(buf, sizeof buf, "%02u", c.month); out += buf; break;
            case 'd': std::snprintf(buf, sizeof buf, "%02u", c.day); out += buf; break;
            case 'e': std::snprintf(buf, sizeof buf, "%2u", c.day); out += buf; break;
            case 'H': std::snprintf(buf, sizeof buf, "%02u", c.hour); out += buf; break;
            case 'M': std::snprintf(buf, sizeof buf, "%02u", c.minute); out += buf; break;
            case 'S': std::snprintf(buf, sizeof buf, "%02u", sec); out += buf; break;
            case 'b': out += kMonths[c.month - 1]; break;
            case 'j': {
                // Day of the year from the difference of day counts: 1 March of a leap year is day
                // 61.
                const int64_t doy = days_from_civil(c.year, c.month, c.day) - days_from_civil(c.year, 1, 1) + 1;
                std::snprintf(buf, sizeof buf, "%03lld", (long long)doy);
                out += buf;
                break;
            }
            case 'F': out += format("%Y-%m-%d"); break;
            case 'T': out += format("%H:%M:%S"); break;
            case 'f': std::snprintf(buf, sizeof buf, "%09u", frac); out += buf; break;
            case '.': {
                if (i + 2 < p.size() + 1 && i + 2 <= p.size() - 1 && p[i + 2] == 'f' &&
                    (p[i + 1] == '3' || p[i + 1] == '6' || p[i + 1] == '9')) {
                    // The first 3, 6 or 9 of the nine fraction digits.
                    std::snprintf(buf, sizeof buf, "%09u", frac);
                    out.push_back('.');
                    // Copies the first 3, 6 or 9 digits, so frac 123456789 with %.3f gives .123.
                    out.append(buf, size_t(p[i + 1] - '0'));
                    i += 2;
                } else {
                    out += "%.";
                }
                break;
            }
            case '%': out.push_back('%'); break;
            default:
                // Unknown specifiers are kept with their %, so %Q stays %Q.
                out.push_back('%');
                out.push_back(f);
        }
    }
    return out;
}

DateTime DateTime::from_timestamp_nanos(int64_t ns) {
    // The remainder is taken apart from the quotient: multiplying the floored seconds back would overflow
    // near the lowest value.
    int64_t secs = ns / 1'000'000'000, rest = ns % 1'000'000'000;
    // Division truncates toward zero, so a negative remainder is moved into the seconds: -1 ns
    // becomes -1 s plus 999999999 ns.
    if (rest < 0) {
        rest += 1'000'000'000;
        --secs;
    }
    return DateTime{secs, uint32_t(rest)};
}

// The epoch prints as 1970-01-01T00:00:00.000000000Z.
std::string DateTime::to_rfc3339() const { return format("%Y-%m-%dT%H:%M:%S%.9fZ"); }

DateTime now_utc() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return DateTime::from_timestamp_nanos(ns);
}

}  // namespace trelvan
