#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "core/logs/line_assembler.hpp"
#include "core/logs/stream_status.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/async.hpp"

namespace trelvan {

// How long the bytes at the end of a file without a line feed wait for it before they go out as a line.
inline constexpr std::chrono::milliseconds kPartialLineWait{2000};

// Reads a file line by line through a 256 KiB buffer. A line ends at a line feed (a carriage return before
// it is dropped); bytes at the end of the file without a line feed stay pending until more arrives or the
// caller takes them.
class LineReader {
public:
    // A line longer than `max_line` is cut there (kMaxLineBytes but for tests).
    explicit LineReader(int fd, size_t max_line = kMaxLineBytes)
        : fd_(fd), max_line_(max_line), buf_(new char[kBufferBytes]) {}
    enum class Status { Line, Partial, EndOfFile, Dropped, Error };
    // Line: `line` holds the next line (invalid UTF-8 repaired with U+FFFD). Partial: the end of the file was
    // reached after bytes without a line feed; they stay pending. EndOfFile: nothing pending, nothing more.
    // Dropped: bytes of a line past its bound were passed over and more may follow; call again.
    // A descriptor opened without blocking that has nothing yet counts as at its end (see idle).
    Status next(std::string& line, std::string& error);
    // True when the line last handed out was cut at the bound.
    bool cut() const { return cut_; }
    // True while bytes read from the file wait in the buffer.
    bool buffered() const { return pos_ < len_; }
    size_t pending_size() const { return pending_.size(); }
    // True when the last read found nothing yet where more is on its way (a pipe whose writer is idle).
    bool idle() const { return idle_; }
    // Hands out the pending bytes as a line as they stand, cut as next() cuts.
    bool take_pending(std::string& line);
    // Reads from `fd` from now on, dropping what the buffer held (the pending bytes stay).
    void reset(int fd) {
        fd_ = fd;
        pos_ = len_ = 0;
        tail_.clear();
    }
    // False when the bytes just before `offset`, the file position reached, are no longer the ones read
    // there: the file was truncated and written again past that point between two looks.
    bool still_holds_what_was_read(off_t offset) const;
    // True when `fd` holds the bytes last read just before `offset`; false when nothing was read yet.
    bool holds_what_was_read(int fd, off_t offset) const;

private:
    bool fill(std::string& error);
    // 1 when `fd` holds the last bytes read just before `offset`, 0 when not, -1 when it cannot be read there.
    int compare_tail(int fd, off_t offset) const;
    void finish(std::string& line);
    // Hands out the pending bytes up to the bound, and drops the rest.
    void cut_line(std::string& line);
    static constexpr size_t kBufferBytes = size_t(256) << 10;
    int fd_;
    size_t max_line_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0, len_ = 0;
    bool idle_ = false;
    bool cut_ = false;
    bool skipping_ = false;  // the line was cut: what remains of it up to its line feed is dropped
    std::string pending_;
    std::string tail_;  // the last bytes read from the file, at most kTailBytes
    static constexpr size_t kTailBytes = 64;
};

// Sends every line of `path` to the worker, then follows the file until `stop` is raised, as `tail -F` does,
// woken by each change of the file and at least every 500 ms: a file that shrinks is read again from its start,
// after what its rotated copy beside it holds past the point read, and a file replaced under the path is
// reopened. A file that cannot be opened or read is reported on `status` (may be null) under its path.
// Runs on the calling thread.
void run_file_reader(const std::filesystem::path& path, StopReceiver stop, WorkerSender sender,
                     SharedStreamStatus status = nullptr);

}  // namespace trelvan
