#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/logs/worker_msg.hpp"
#include "core/sync/async.hpp"

namespace trelvan {

// Reads a file line by line through an 8 KiB buffer. A line ends at a line feed (a carriage return before
// it is dropped); bytes at the end of the file without a line feed are returned as a line.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    enum class Status { Line, EndOfFile, Error };
    // Invalid UTF-8 is repaired with U+FFFD rather than dropped.
    Status next(std::string& line, std::string& error);
    // True while bytes read from the file wait in the buffer.
    bool buffered() const { return pos_ < len_; }

private:
    bool fill(std::string& error);
    int fd_;
    char buf_[8192];
    size_t pos_ = 0, len_ = 0;
};

// Sends every line of `path` to the worker, then follows the end of the file every 500 ms until `stop`
// is raised. Runs on the calling thread.
void run_file_reader(const std::filesystem::path& path, StopReceiver stop, WorkerSender sender);

}  // namespace trelvan
