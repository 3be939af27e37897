#include "core/base/logging.hpp"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

namespace trelvan::logging {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    spdlog::level::level_enum level = spdlog::level::info;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: loggers may be used during static teardown
    return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(std::string(target));
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    logger->set_level(r.level);
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks = std::move(sinks);
    for (auto& [_, logger] : r.loggers) logger->sinks() = r.sinks;
}

void set_level(spdlog::level::level_enum level) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.level = level;
    for (auto& [_, logger] : r.loggers) logger->set_level(level);
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    static const std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
    };
    for (auto& [name, level] : kLevels)
        if (text == name) return level;
    return std::nullopt;
}

void flush_all() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& sink : r.sinks) sink->flush();
}

}  // namespace trelvan::logging
