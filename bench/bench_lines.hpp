#pragma once

// Realistic log lines for the benchmarks: levels, IPs, HTTP methods, bracketed parts, some continuation
// lines without a timestamp. Deterministic for a given seed.

#include <cstdint>
#include <cstdio>
#include <string>

namespace trelvan::bench {

inline constexpr const char* kErrorsQuery = R"(.*\s((?i)error|fatal|failed(?-i))\s.*)";
inline constexpr const char* kWarningsQuery = R"(.*\s((?i)warn(?-i))\s.*)";

class LineGenerator {
public:
    explicit LineGenerator(uint64_t seed = 42) : state_(seed) {}

    // One line of about 150 bytes; every 20th has no timestamp (a stack-trace style continuation).
    std::string next() {
        static const char* kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR", "INFO", "TRACE"};
        static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
        static const char* kPaths[] = {"/api/v1/orders", "/api/v1/users/profile", "/healthz", "/metrics",
                                       "/api/v2/payments/authorize", "/static/app.js"};
        static const char* kTails[] = {"request completed", "upstream connect error or disconnect",
                                       "cache miss for key", "retrying after failed handshake",
                                       "slow query detected", "token refreshed"};
        ++n_;
        char buf[512];
        const uint64_t r = rnd();
        if (n_ % 20 == 0) {
            std::snprintf(buf, sizeof buf,
                          "\tat com.example.service.Handler.process(Handler.java:%u) [worker-%u] caused by "
                          "java.lang.IllegalStateException: state %u",
                          unsigned(r % 900 + 10), unsigned(r % 64), unsigned(r % 1000));
            return buf;
        }
        ts_ += 1'000'000 + r % 50'000'000;  // 1-51 ms apart
        const int64_t secs = 1714557600 + ts_ / 1'000'000'000;
        const unsigned nanos = unsigned(ts_ % 1'000'000'000);
        const unsigned h = unsigned((secs / 3600) % 24), m = unsigned((secs / 60) % 60), s = unsigned(secs % 60);
        std::snprintf(buf, sizeof buf,
                      "2024-05-01T%02u:%02u:%02u.%09uZ %-5s [req-%08x] 10.%u.%u.%u %s %s %u %ums - %s user=%u",
                      h, m, s, nanos, kLevels[r % 8], unsigned(r >> 32), unsigned(r % 256), unsigned((r >> 8) % 256),
                      unsigned((r >> 16) % 256), kMethods[(r >> 3) % 5], kPaths[(r >> 5) % 6],
                      200u + unsigned((r >> 9) % 4) * 100, unsigned((r >> 12) % 900), kTails[(r >> 17) % 6],
                      unsigned((r >> 20) % 100000));
        return buf;
    }

private:
    uint64_t rnd() {
        state_ += 0x9e3779b97f4a7c15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    uint64_t state_;
    uint64_t n_ = 0;
    int64_t ts_ = 0;
};

}  // namespace trelvan::bench
