#include "support/log_capture.hpp"

#include <algorithm>
#include <memory>

#include <spdlog/sinks/base_sink.h>

#include "core/logging.hpp"

namespace trelvan::testing {
namespace {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(LogCapture& capture) : capture_(capture) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        capture_.add(LogRecord{std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                               std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    LogCapture& capture_;
};

}  // namespace

LogCapture& LogCapture::instance() {
    static LogCapture* capture = [] {
        auto* c = new LogCapture();  // never destroyed: detached tasks may log while the process ends
        logging::set_sinks({std::make_shared<CaptureSink>(*c)});
        logging::set_level(spdlog::level::debug);
        return c;
    }();
    return *capture;
}

void LogCapture::add(LogRecord record) {
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    cv_.notify_all();
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.target == target) out.push_back(r.message);
    return out;
}

size_t LogCapture::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(records_.begin(), records_.end(), [&](const LogRecord& r) { return r.message == message; }));
}

bool LogCapture::wait_for(std::string_view message, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& r) { return r.message == message; });
    });
}

}  // namespace trelvan::testing
