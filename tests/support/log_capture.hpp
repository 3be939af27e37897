#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace trelvan::testing {

// One log record as a logger wrote it.
struct LogRecord {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
};

// Collects every record of every logger. The sink is installed once per process, on first use, before
// the test starts any thread that logs.
class LogCapture {
public:
    static LogCapture& instance();

    void clear();
    std::vector<LogRecord> records() const;
    std::vector<std::string> messages(std::string_view target) const;
    size_t count(std::string_view message) const;
    // Waits until a record with this message was written; false after `timeout`.
    bool wait_for(std::string_view message, std::chrono::milliseconds timeout) const;

    void add(LogRecord record);

private:
    LogCapture() = default;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<LogRecord> records_;
};

}  // namespace trelvan::testing
