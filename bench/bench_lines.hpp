#pragma once

// Realistic log lines for the benchmarks: levels, IPs, HTTP methods, bracketed parts, some continuation
// lines without a timestamp. Deterministic for a given seed.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Writes `n` generated lines to a new file in $TMPDIR (or /tmp) named after `name` and the process.
inline std::filesystem::path write_generated_log(size_t n, const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path path =
        std::filesystem::path(tmp ? tmp : "/tmp") / ("trelvan_" + name + "_" + std::to_string(getpid()) + ".log");
    std::ofstream out(path, std::ios::binary);
    LineGenerator gen;
    for (size_t i = 0; i < n; ++i) out << gen.next() << '\n';
    return path;
}

// `grep -c -i word file`: the number of lines it counts. The count is read back because with its output
// going to /dev/null grep stops at the first match.
inline size_t grep_count(const std::string& word, const std::filesystem::path& path) {
    const std::string command = "grep -c -i '" + word + "' '" + path.string() + "'";
    size_t count = 0;
    if (FILE* p = popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%zu", &count) != 1) count = 0;
        pclose(p);
    }
    return count;
}

}  // namespace trelvan::bench
