#include "core/logs/file_log_reader.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"
#include "core/logs/file_watch.hpp"
#include "core/logs/record_slabs.hpp"

namespace trelvan {

using namespace std::chrono_literals;

namespace {

// Lines and bytes per batch to the worker.
constexpr size_t kBatch = 1024;
constexpr size_t kBatchBytes = size_t(1) << 20;
constexpr auto kPoll = 500ms;

// Without O_NONBLOCK, opening a named pipe would wait for a writer and reading it for data, deaf to the stop
// signal; reads of a regular file never wait either way.
int open_for_reading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Sleeps up to `d`, until the stop signal is raised, the file changes or, when `fd` has nothing to read yet (a
// pipe whose writer is idle), until it has.
void wait_at_end(const StopReceiver& stop, FileChangeWatch& watch, int fd, bool idle, std::chrono::milliseconds d) {
    const int wake = stop.wake_fd();
    if (wake < 0 && !watch.active() && !idle) {
        stop.wait_for(d);
        return;
    }
    watch.wait(d, wake, idle ? fd : -1);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer goes on appending to the file it holds until it opens the path again: a file replaced under the path
// is left once it has not been written to for a pause, by its time stamp (a file left long ago at once)...
bool still_for_a_pause(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto since = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
    return since >= kPoll;
}

}  // namespace

bool LineReader::fill(std::string& error) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.get(), kBufferBytes);
        idle_ = n < 0 && errno == EAGAIN;
        if (idle_) {
            pos_ = len_ = 0;
            return true;
        }
        if (n >= 0) {
            pos_ = 0;
            len_ = size_t(n);
            if (len_ >= kTailBytes) {
                tail_.assign(buf_.get() + len_ - kTailBytes, kTailBytes);
            } else if (len_ > 0) {
                tail_.append(buf_.get(), len_);
                if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
            }
            return true;
        }
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
    }
}

int LineReader::compare_tail(int fd, off_t offset) const {
    char now[kTailBytes];
    const off_t from = offset - off_t(tail_.size());
    ssize_t n;
    do n = ::pread(fd, now, tail_.size(), from);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    return size_t(n) == tail_.size() && std::memcmp(now, tail_.data(), tail_.size()) == 0 ? 1 : 0;
}

bool LineReader::still_holds_what_was_read(off_t offset) const {
    if (tail_.empty() || offset < off_t(tail_.size())) return true;
    return compare_tail(fd_, offset) != 0;  // a read error shows on the next read
}

bool LineReader::holds_what_was_read(int fd, off_t offset) const {
    return !tail_.empty() && offset >= off_t(tail_.size()) && compare_tail(fd, offset) == 1;
}

void LineReader::finish(std::string& line) { utf8::make_valid(line); }

bool LineReader::take_pending(std::string& line) {
    if (pending_.empty()) return false;
    cut_ = pending_.size() > max_line_;
    if (cut_) {
        cut_line(line);
        return true;
    }
    line = std::move(pending_);
    pending_.clear();
    finish(line);
    return true;
}

void LineReader::cut_line(std::string& line) {
    // The line takes the buffer along, so the reader keeps no large buffer of its own after a huge line.
    line.swap(pending_);
    line.resize(line_cut_end(std::string_view(line).substr(0, max_line_)));
    pending_.clear();
    pending_.shrink_to_fit();
    cut_ = true;
    finish(line);
}

LineReader::Status LineReader::next(std::string& line, std::string& error) {
    // A line holds at most max_line_ bytes; the line feed, or a carriage return and line feed, after a line
    // that long must still be seen to end it, so a line is looked at up to that many bytes further.
    const size_t look = max_line_ + 2;
    // Passing over the rest of a cut line gives the caller a look at its stop signal this often.
    constexpr size_t kDropPerCall = size_t(16) << 20;
    size_t dropped = 0;
    cut_ = false;
    for (;;) {
        if (pos_ == len_) {
            if (dropped >= kDropPerCall) return Status::Dropped;
            if (!fill(error)) return Status::Error;
            if (len_ == 0) return pending_.empty() ? Status::EndOfFile : Status::Partial;
        }
        const char* start = buf_.get() + pos_;
        if (skipping_) {
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            const size_t n = nl ? size_t(static_cast<const char*>(nl) - start) + 1 : len_ - pos_;
            pos_ += n;
            dropped += n;
            skipping_ = nl == nullptr;
            continue;
        }
        const size_t avail = std::min(len_ - pos_, look - pending_.size());
        if (const void* nl = std::memchr(start, '\n', avail)) {
            const size_t n = size_t(static_cast<const char*>(nl) - start);
            const char last = n > 0 ? start[n - 1] : pending_.empty() ? '\0' : pending_.back();
            if (pending_.size() + n - (last == '\r') > max_line_) {
                pending_.append(start, n);
                pos_ += n + 1;
                cut_line(line);
                return Status::Line;
            }
            if (pending_.empty()) {
                line.assign(start, n);
            } else {
                line = std::move(pending_);
                pending_.clear();
                line.append(start, n);
            }
            pos_ += n + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            finish(line);
            return Status::Line;
        }
        // A line a quarter of the bound long gets room for the longest at once: growing by doubling from there
        // would copy it twice more and hold twice the bound while it last grew.
        if (pending_.size() + avail > pending_.capacity() && pending_.size() >= max_line_ / 4) pending_.reserve(look);
        pending_.append(start, avail);
        pos_ += avail;
        if (pending_.size() == look) {
            cut_line(line);
            skipping_ = true;
            return Status::Line;
        }
    }
}

void run_file_reader(const std::filesystem::path& path, StopReceiver stop, WorkerSender sender,
                     SharedStreamStatus status) {
    auto log = logging::get("trelvan::kube_svc");
    SPDLOG_LOGGER_INFO(log, "Starting file stream");
    const std::string source = path.string();
    int fd = open_for_reading(path);
    if (fd < 0) {
        if (status) status->set_failure(source, std::strerror(errno));
        return;
    }

    bool reported = false;  // a failure of this file is on `status`
    auto report = [&](const std::string& reason) {
        if (!status) return;
        status->set_failure(source, reason);
        reported = true;
    };

    LineReader reader(fd);
    FileChangeWatch watch(path);
    watch.watch_file(fd);
    std::string line, error;
    // Lines already in the buffer go to the worker packed in one batch, so a large file costs one channel
    // lock and one allocation per batch rather than per line; a batch never waits for more input.
    LineBatch batch;
    auto fresh_batch = [&] {
        batch.source = file_line_source();
        batch.text.reserve(kBatchBytes / 4);
        batch.ends.reserve(kBatch);
    };
    fresh_batch();
    bool any_line = false;
    auto flush = [&] {
        if (batch.empty()) return;
        any_line = true;
        if (reported) {
            status->clear_failure(source);
            reported = false;
        }
        const size_t lines = batch.size();
        if (auto r = sender.send(worker_msg::LogLines{std::move(batch)}); !r)
            for (size_t i = 0; i < lines; ++i) SPDLOG_LOGGER_ERROR(log, "Could not send data: {}", r.message());
        batch = LineBatch{};
        fresh_batch();
    };
    auto deliver = [&](std::string& text) {
        // A cut line goes in a batch of its own, which says so.
        const bool cut = reader.cut();
        if (cut) flush();
        if (batch.empty() && text.size() >= kBatchBytes) {
            // A huge line takes its buffer along rather than being copied.
            const auto size = uint32_t(text.size());
            batch.text = std::move(text);
            batch.ends.push_back(size);
            text = std::string();
        } else {
            batch.append(text);
        }
        if (cut) {
            batch.cut = true;
            flush();
        }
    };
    auto batch_full = [&] { return batch.size() >= kBatch || batch.text.size() >= kBatchBytes; };
    auto deliver_pending = [&] {
        while (reader.take_pending(line)) deliver(line);
    };
    // The last line went out unfinished after the partial-line wait: an empty line next is only its line feed.
    bool cut_short = false;
    auto take = [&](std::string& text) {
        const bool rest_of_cut = cut_short && text.empty();
        cut_short = false;
        if (!rest_of_cut) deliver(text);
    };
    // What the file open in `reader` holds after the point read, to its end, which is final.
    auto read_rest = [&] {
        while (reader.next(line, error) == LineReader::Status::Line) {
            take(line);
            if (batch_full()) flush();
        }
        deliver_pending();
        cut_short = false;
    };

    // A partly written last line waits for its line feed until the file has not grown for a while.
    size_t pending_seen = 0;
    auto pending_since = std::chrono::steady_clock::now();

    // The largest size the file was seen with: a file whose size is never known (0, as some virtual files
    // report) is not taken for one that shrank.
    off_t size_seen = 0;
    // The files that took the path after the one read, oldest first, each opened as soon as it was seen there,
    // so none is missed when the path is replaced again before the reader moves on.
    std::deque<int> next_files;
    // ... or by what this reader saw, should the time stamp be in the future.
    off_t size_looked = -1;
    auto grown_at = std::chrono::steady_clock::now();
    if (struct stat st; ::fstat(fd, &st) == 0) size_seen = st.st_size;

    // Opens the file now under the path when it is neither the one read nor one already waiting.
    auto take_new_file = [&](const struct stat& by_fd) {
        struct stat by_path {};
        if (::stat(path.c_str(), &by_path) != 0) return;  // gone for now: the old file until a new one is there
        auto known = [&](const struct stat& st) {
            if (same_file(st, by_fd)) return true;
            for (int other : next_files)
                if (struct stat o; ::fstat(other, &o) == 0 && same_file(st, o)) return true;
            return false;
        };
        if (known(by_path)) return;
        const int next = open_for_reading(path);
        if (next < 0) {
            report(std::strerror(errno));
            return;
        }
        if (struct stat st; ::fstat(next, &st) != 0 || known(st)) {
            ::close(next);
            return;
        }
        next_files.push_back(next);
    };

    // A file copied away and truncated in place may have had lines written after the point read before the
    // copy was taken: they are read from the copy.
    auto read_rotated_copy = [&](off_t pos) {
        const int copy = open_rotated_copy(path, fd, [&](int c) { return reader.holds_what_was_read(c, pos); });
        if (copy < 0) return;
        if (::lseek(copy, pos, SEEK_SET) == pos) {
            reader.reset(copy);
            read_rest();
        }
        ::close(copy);
        reader.reset(fd);
    };

    // At the end of the file: reads again from the start of a file that shrank, or that was truncated and
    // written past its old end between two looks, or of a new file that took the path, after the rest of
    // the old one. True when reading starts anew.
    auto follow_rotation = [&]() -> bool {
        struct stat by_fd {};
        if (::fstat(fd, &by_fd) != 0) return false;
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        const bool shrunk = by_fd.st_size < pos && by_fd.st_size < size_seen;
        const bool rewritten = by_fd.st_size >= pos && !reader.still_holds_what_was_read(pos);
        if (S_ISREG(by_fd.st_mode) && pos > 0 && (shrunk || rewritten)) {
            read_rotated_copy(pos);
            deliver_pending();
            if (::lseek(fd, 0, SEEK_SET) != 0) return false;
            reader.reset(fd);
            size_seen = by_fd.st_size;
            return true;
        }
        size_seen = std::max(size_seen, by_fd.st_size);
        const auto now = std::chrono::steady_clock::now();
        if (by_fd.st_size != size_looked) {
            size_looked = by_fd.st_size;
            grown_at = now;
        }
        take_new_file(by_fd);
        if (next_files.empty() || !(still_for_a_pause(by_fd) || now - grown_at >= kPoll)) return false;
        // What the writer put into the old file before it let go of it comes first.
        read_rest();
        ::close(fd);
        fd = next_files.front();
        next_files.pop_front();
        reader.reset(fd);
        watch.watch_file(fd);
        size_seen = 0;
        size_looked = -1;
        return true;
    };

    // Past the memory limit of all logs' records nothing more is read until other logs made room.
    auto wait_for_memory = [&] {
        flush();
        if (status) status->set_failure(source, record_slabs::over_limit_reason());
        SPDLOG_LOGGER_WARN(log, "Reading stopped at the memory limit of the logs");
        while (!stop.raised() && record_slabs::over_limit()) stop.wait_for(kPoll);
        if (status) status->clear_failure(source);
        reported = false;
    };

    while (!stop.raised()) {
        if (record_slabs::over_limit()) {
            wait_for_memory();
            continue;
        }
        switch (reader.next(line, error)) {
            case LineReader::Status::Line:
                pending_seen = 0;
                take(line);
                if (batch_full() || !reader.buffered()) flush();
                break;
            case LineReader::Status::Partial:
            case LineReader::Status::EndOfFile: {
                const auto now = std::chrono::steady_clock::now();
                if (reader.pending_size() != pending_seen) {
                    pending_seen = reader.pending_size();
                    pending_since = now;
                } else if (pending_seen > 0 && now - pending_since >= kPartialLineWait) {
                    deliver_pending();
                    pending_seen = 0;
                    cut_short = true;
                }
                flush();
                // An empty file is not a loading one.
                if (!any_line && !reported && status && reader.pending_size() == 0) {
                    status->set_waiting(source, "the file is empty and is being followed");
                    reported = true;
                }
                wait_at_end(stop, watch, fd, reader.idle(), kPoll);
                // Looked at after the pause, before anything more is read: a file truncated and written
                // past its old end meanwhile must not be read on from the old position.
                if (follow_rotation()) {
                    cut_short = false;
                    pending_seen = 0;
                    flush();
                }
                break;
            }
            case LineReader::Status::Dropped:
                break;
            case LineReader::Status::Error:
                flush();
                SPDLOG_LOGGER_ERROR(log, "Failed to read file: {}", error);
                report(error);
                stop.wait_for(kPoll);
                break;
        }
    }
    flush();
    ::close(fd);
    for (int next : next_files) ::close(next);
    SPDLOG_LOGGER_INFO(log, "Closing file stream");
}

}  // namespace trelvan
