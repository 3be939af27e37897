/*
 * Sets up the program's log file. init creates the logs folder and a file named after the start
 * time, then makes a buffered sink using LineFormatter the only sink of the logging module.
 * BufferedFileSink owns the FILE it is handed and closes it when the sink is destroyed. Each
 * record is first formatted by LineFormatter, collected in the sink's buffer, and then written out
 * under the rules described on the sink.
 */
#include "shell/log_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "core/base/logging.hpp"

namespace trelvan::shell::log_file {
namespace {

const char* level_text(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARN";
        // Any level above warn, such as error or critical, is printed as ERROR.
        default:
            return "ERROR";
    }
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills a tm owned by the caller, so concurrent callers do not share a static
    // result.
    localtime_r(&tt, &tm);
    return tm;
}

// Writes records through a fixed buffer that goes to the file when full, at a warning or error, and with the
// first record a second or more after the last write, so a crash loses at most about a second of records
// without a timer thread of its own.
class BufferedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The clock starts at construction, so a record arriving less than kFlushInterval after
    // creation is not written out just because of time.
    explicit BufferedFileSink(std::FILE* file) : file_(file), written_at_(std::chrono::steady_clock::now()) {
        buffer_.reserve(kBufferSize);
    }
    // Writes out whatever is still buffered before closing the file, so records since the last
    // write are not lost on an orderly shutdown.
    ~BufferedFileSink() override {
        write_out();
        std::fclose(file_);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        // If the new line would overflow the buffer, the buffer is emptied first. A line longer
        // than kBufferSize still goes into the empty buffer and is then written at once by the
        // check below.
        if (buffer_.size() + line.size() > kBufferSize) write_out();
        buffer_.append(line.data(), line.size());
        // For example, an info record arriving 3 s after the last write is written out
        // immediately, together with all earlier buffered records.
        if (buffer_.size() >= kBufferSize || msg.level >= spdlog::level::warn ||
            std::chrono::steady_clock::now() - written_at_ >= kFlushInterval)
            write_out();
    }
    void flush_() override { write_out(); }

private:
    void write_out() {
        // The time is reset even when nothing is written, so each flush call restarts the
        // interval.
        written_at_ = std::chrono::steady_clock::now();
        if (buffer_.empty()) return;
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        std::fflush(file_);
        buffer_.clear();
    }
    std::FILE* file_;
    std::string buffer_;
    std::chrono::steady_clock::time_point written_at_;
};

}  // namespace

std::string file_name_for(std::chrono::system_clock::time_point start) {
    const std::tm tm = local_tm(start);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    return fmt::format("trelvan_{}.log", stamp);
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const std::tm tm = local_tm(msg.time);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(msg.time.time_since_epoch()).count() % 1000000;
    // tm_gmtoff is in seconds east of UTC; for example, 19800 s gives 330 min, printed "+05:30",
    // and -12600 s gives "-03:30".
    const long offset_min = tm.tm_gmtoff / 60;
    const char sign = offset_min < 0 ? '-' : '+';
    const long abs_min = offset_min < 0 ? -offset_min : offset_min;
    const std::string_view module(msg.logger_name.data(), msg.logger_name.size());
    const char* file = msg.source.filename && *msg.source.filename ? msg.source.filename : nullptr;
    fmt::format_to(std::back_inserter(dest),
                   "[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06} {}{:02}:{:02}] {} [{}] {}:{}: ", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, sign, abs_min / 60,
                   abs_min % 60, level_text(msg.level), module.empty() ? "<unnamed>" : module,
                   file ? file : "<unnamed>", file ? msg.source.line : 0);
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
    return std::make_unique<LineFormatter>();
}

Result<std::filesystem::path> init(const std::optional<std::filesystem::path>& data_dir,
                                   spdlog::level::level_enum level, std::chrono::system_clock::time_point start) {
    // Without a data directory, no file is made and logging is left as it was.
    if (!data_dir) return make_error("Failed to get project dirs");
    const std::filesystem::path dir = *data_dir / "logs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error(fmt::format("Failed to create {}: {}", dir.string(), ec.message()));
    const std::filesystem::path path = dir / file_name_for(start);
    // Appends, so a second start within the same second keeps the first one's records.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return make_error(fmt::format("Failed to open {}: {}", path.string(), std::strerror(errno)));
    // From here on the sink owns the file and closes it in its destructor.
    auto sink = std::make_shared<BufferedFileSink>(file);
    sink->set_formatter(std::make_unique<LineFormatter>());
    // Replaces the logging module's sinks with this one, so nothing reaches the console any more.
    logging::set_sinks({sink});
    logging::set_level(level);
    return path;
}

}  // namespace trelvan::shell::log_file
