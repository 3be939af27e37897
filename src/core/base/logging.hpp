#pragma once

#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace trelvan::logging {

// One logger per target ("trelvan", "trelvan::kube_svc", ...). All loggers share the sinks set up by
// init(); before init() they write to standard error.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Sets the sinks every logger writes to (the file logger at start-up, a capture sink in tests) and the level.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);
void set_level(spdlog::level::level_enum level);

// Applies a level specification in spdlog's environment form ("debug", "warn,trelvan::kube_svc=debug",
// "*=off,trelvan=info") to every logger, present and future, through spdlog's own loader. Unset, empty or invalid
// parts leave "info". set_level replaces it.
void load_levels(const char* spec);
// load_levels with the SPDLOG_LEVEL variable.
void load_env_levels();
// The level a logger of this target has or would have.
spdlog::level::level_enum level_of(std::string_view target);

// Parses a level text ("trace", "debug", "info", "warn", "error", "off"); nullopt when it is not one.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text);

// Flushes every logger's sinks.
void flush_all();

}  // namespace trelvan::logging
