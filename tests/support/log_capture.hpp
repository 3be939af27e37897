#pragma once

// Collects the records of every logger while it lives, for tests that check log lines.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/logging.hpp"

namespace trelvan::testing {

struct CapturedRecord {
    std::string target;
    spdlog::level::level_enum level;
    std::string text;
};

class LogCapture {
public:
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace) : sink_(std::make_shared<Sink>()) {
        logging::set_sinks({sink_});
        logging::set_level(level);
    }
    ~LogCapture() {
        logging::set_sinks({});
        logging::set_level(spdlog::level::info);
    }

    std::vector<CapturedRecord> records() const {
        std::lock_guard lock(sink_->records_mutex);
        return sink_->records;
    }
    void clear() {
        std::lock_guard lock(sink_->records_mutex);
        sink_->records.clear();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        void sink_it_(const spdlog::details::log_msg& m) override {
            std::lock_guard lock(records_mutex);
            records.push_back({std::string(m.logger_name.data(), m.logger_name.size()), m.level,
                               std::string(m.payload.data(), m.payload.size())});
        }
        void flush_() override {}
        mutable std::mutex records_mutex;
        std::vector<CapturedRecord> records;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace trelvan::testing
