/*
 * Gathers every spdlog record of the process into one shared list and lets tests read it from a
 * mark onward. The first call to store() creates the list and installs the capturing sink at trace
 * level. Each LogCapture holds only an index into that list, set on construction and by clear().
 * Every reader copies or scans the list from that index while holding the list's mutex.
 */
#include "support/log_capture.hpp"

#include <algorithm>
#include <memory>

#include <spdlog/sinks/base_sink.h>

#include "core/base/logging.hpp"

namespace trelvan::testing {
namespace {

// Every record of the process, kept for the whole run.
struct Store {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LogRecord> records;
};

// Declared here so the sink can reach the store that installs it.
Store& store();

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        Store& s = store();
        {
            std::lock_guard lock(s.mutex);
            s.records.push_back(LogRecord{std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                                          std::string(msg.payload.data(), msg.payload.size())});
        }
        // Notified after the lock is released, so woken wait_for callers can take the mutex at
        // once and rescan from their own mark.
        s.cv.notify_all();
    }
    void flush_() override {}
};

Store& store() {
    // A function-local static, so the sink and the level are set exactly once, on the first call
    // from any thread.
    static Store* s = [] {
        auto* created = new Store();  // never destroyed: detached tasks may log while the process ends
        logging::set_sinks({std::make_shared<CaptureSink>()});
        logging::set_level(spdlog::level::trace);
        return created;
    }();
    return *s;
}

std::string line_of(const LogRecord& r) {
    const auto level = spdlog::level::to_string_view(r.level);
    return std::string(level.data(), level.size()) + " " + r.target + ": " + r.message;
}

}  // namespace

LogCapture::LogCapture() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    start_ = s.records.size();
}

LogCapture& LogCapture::instance() {
    // The constructor sets the mark to the current record count; resetting it to 0 afterwards lets
    // this capture also see records written before its first use.
    static LogCapture* capture = [] {
        auto* c = new LogCapture();
        c->start_ = 0;
        return c;
    }();
    return *capture;
}

void LogCapture::clear() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    start_ = s.records.size();
}

std::vector<LogRecord> LogCapture::records() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // Returns a copy, so callers can filter without holding the lock while loggers keep appending.
    return std::vector<LogRecord>(s.records.begin() + std::ptrdiff_t(start_), s.records.end());
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : records())
        if (r.target == target) out.push_back(r.message);
    return out;
}

size_t LogCapture::count(std::string_view message) const {
    const auto recs = records();
    return size_t(std::count_if(recs.begin(), recs.end(), [&](const LogRecord& r) { return r.message == message; }));
}

size_t LogCapture::count_lines(std::string_view needle) const {
    const auto recs = records();
    return size_t(std::count_if(recs.begin(), recs.end(),
                                [&](const LogRecord& r) { return line_of(r).find(needle) != std::string::npos; }));
}

std::string LogCapture::all() const {
    std::string out;
    for (const auto& r : records()) out += line_of(r) + "\n";
    return out;
}

bool LogCapture::wait_for(std::string_view message, std::chrono::milliseconds timeout) const {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    // The predicate runs under the lock on every wake; on timeout, the result of its last check is
    // returned.
    return s.cv.wait_for(lock, timeout, [&] {
        return std::any_of(s.records.begin() + std::ptrdiff_t(start_), s.records.end(),
                           [&](const LogRecord& r) { return r.message == message; });
    });
}

}  // namespace trelvan::testing
