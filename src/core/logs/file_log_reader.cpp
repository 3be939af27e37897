#include "core/logs/file_log_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"

namespace trelvan {

using namespace std::chrono_literals;

namespace {
constexpr size_t kBatch = 512;
}

bool LineReader::fill(std::string& error) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n >= 0) {
            pos_ = 0;
            len_ = size_t(n);
            return true;
        }
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
    }
}

LineReader::Status LineReader::next(std::string& line, std::string& error) {
    line.clear();
    bool any = false;
    for (;;) {
        if (pos_ == len_) {
            if (!fill(error)) return Status::Error;
            if (len_ == 0) {
                if (!any) return Status::EndOfFile;
                break;  // the last bytes of the file without a line feed
            }
        }
        any = true;
        const char* start = buf_ + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        if (nl) {
            const size_t n = size_t(static_cast<const char*>(nl) - start);
            line.append(start, n);
            pos_ += n + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            break;
        }
        line.append(start, len_ - pos_);
        pos_ = len_;
    }
    utf8::make_valid(line);
    return Status::Line;
}

void run_file_reader(const std::filesystem::path& path, StopReceiver stop, WorkerSender sender) {
    auto log = logging::get("trelvan::kube_svc");
    log->info("Starting file stream");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;

    LineReader reader(fd);
    bool at_end = false;
    std::string line, error;
    // Lines already in the buffer go to the worker in one batch, so a large file costs one channel lock
    // per batch rather than per line; a batch never waits for more input.
    std::vector<WorkerMsg> batch;
    batch.reserve(kBatch);
    auto flush = [&] {
        size_t sent = 0;
        if (auto r = sender.send_all(batch, sent); !r)
            for (size_t i = sent; i < batch.size(); ++i) log->error("Could not send data: {}", r.message());
        batch.clear();
    };
    while (!stop.raised()) {
        switch (reader.next(line, error)) {
            case LineReader::Status::Line:
                if (at_end && line.empty()) {
                    at_end = false;  // the line feed that ends a line already delivered at the end of the file
                } else {
                    batch.emplace_back(worker_msg::LogLine{RawLogLine{file_line_source(), std::move(line)}});
                    line = std::string();
                }
                if (batch.size() >= kBatch || !reader.buffered()) flush();
                break;
            case LineReader::Status::EndOfFile:
                flush();
                at_end = true;
                stop.wait_for(500ms);
                break;
            case LineReader::Status::Error:
                flush();
                log->error("Failed to read file: {}", error);
                stop.wait_for(500ms);
                break;
        }
    }
    flush();
    ::close(fd);
    log->info("Closing file stream");
}

}  // namespace trelvan
