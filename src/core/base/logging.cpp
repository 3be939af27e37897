#include "core/base/logging.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace trelvan::logging {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    spdlog::level::level_enum level = spdlog::level::info;
    // The levels come from spdlog's registry, per logger name, as its loader left them.
    bool from_spec = false;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: loggers may be used during static teardown
    return *r;
}

// Our loggers are not in spdlog's registry (it would replace their sinks' formatters): a logger without sinks
// asks the registry for the level of a name.
spdlog::level::level_enum registry_level(const std::string& target) {
    auto probe = std::make_shared<spdlog::logger>(target);
    spdlog::initialize_logger(probe);
    // Initialising registers it too; our registry's lock keeps probes of one name apart.
    spdlog::drop(target);
    return probe->level();
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(std::string(target));
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    logger->set_level(r.from_spec ? registry_level(logger->name()) : r.level);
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
    r.from_spec = false;
    for (auto& [_, logger] : r.loggers) logger->set_level(level);
}

void load_levels(const char* spec) {
    std::string text = spec ? spec : "";
    // The loader's own documentation gives "*=level" for the level of every other logger; its parser reads a
    // bare level so.
    for (size_t at = 0; (at = text.find('*', at)) != std::string::npos;) {
        const size_t start = text.find_last_of(',', at) == std::string::npos ? 0 : text.find_last_of(',', at) + 1;
        const size_t eq = text.find('=', at);
        if (eq != std::string::npos && text.find_first_not_of(" \t*", start) == eq) {
            text.erase(start, eq + 1 - start);
            at = start;
        } else {
            ++at;
        }
    }
    auto info = spdlog::level::info;
    spdlog::details::registry::instance().set_levels({}, &info);
    spdlog::cfg::helpers::load_levels(text);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.from_spec = true;
    for (auto& [name, logger] : r.loggers) logger->set_level(registry_level(name));
}

void load_env_levels() {
    load_levels(std::getenv("SPDLOG_LEVEL"));
}

spdlog::level::level_enum level_of(std::string_view target) {
    return get(target)->level();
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
