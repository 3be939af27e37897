#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>
#include <spdlog/spdlog.h>

#include "core/base/result.hpp"

// The program's own log file: one per start in the folder "logs" of the data directory.
namespace trelvan::shell::log_file {

inline constexpr size_t kBufferSize = 8 * 1024;
// A record this long after the last write goes to the file at once.
inline constexpr std::chrono::milliseconds kFlushInterval{1000};

// "trelvan_%Y-%m-%d_%H-%M-%S.log" for the given local time.
std::string file_name_for(std::chrono::system_clock::time_point start);

// One record per line: "[local time with microseconds and offset] LEVEL [module] file:line: message".
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;
};

// Creates <data_dir>/logs/trelvan_<start>.log and makes every logger write to it at `level` through an
// 8 KiB buffer that warnings, errors and the first record a second after the last write empty at once
// (nothing on the console). Returns the file's path.
Result<std::filesystem::path> init(const std::optional<std::filesystem::path>& data_dir,
                                   spdlog::level::level_enum level,
                                   std::chrono::system_clock::time_point start = std::chrono::system_clock::now());

}  // namespace trelvan::shell::log_file
