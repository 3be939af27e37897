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

// Collects the records of every logger, at every level. One sink is installed per process, on first use,
// before the test starts any thread that logs. A LogCapture made in a test sees the records written
// after it was made (or after its last clear()); instance() sees them all.
class LogCapture {
public:
    LogCapture();
    static LogCapture& instance();

    void clear();
    std::vector<LogRecord> records() const;
    std::vector<std::string> messages(std::string_view target) const;
    // Records whose message is exactly `message`.
    size_t count(std::string_view message) const;
    // Records whose "<level> <target>: <message>" line contains `needle`.
    size_t count_lines(std::string_view needle) const;
    // Every record as "<level> <target>: <message>", one per line (for failure output).
    std::string all() const;
    // Waits until a record with this message was written; false after `timeout`.
    bool wait_for(std::string_view message, std::chrono::milliseconds timeout) const;

private:
    size_t start_ = 0;
};

}  // namespace trelvan::testing
