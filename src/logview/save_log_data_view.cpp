/*
 * Writes every line of a log stream to a text file on a detached thread and reports failures as
 * toasts. save_to first opens the file through create_file, then starts a thread that runs
 * save_worker. save_worker writes the lines through BufferedFile's one-megabyte buffer while it
 * holds the list's read lock, and it closes the file before it reports. A process-wide
 * RunningSaves counter goes up before the thread starts and down when the thread ends. Its
 * destructor blocks at exit until the count is zero.
 */
#include "logview/save_log_data_view.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "kit/file_dialog.hpp"

namespace trelvan::logview {
namespace save_log_data_view {
namespace {

auto logger() {
    return logging::get("trelvan::save_log_data_view");
}

// Every failure path (opening, starting the thread, writing) ends here, so the user sees the path
// and the system's reason.
void tell_failure(const kit::ToastSender& toasts, const std::filesystem::path& path, std::string_view reason) {
    toasts.send(kit::ToastKind::Error, fmt::format("Failed to save the log to {}: {}", path.string(), reason),
                kit::ToastOptions{10.0f, true, false});
}

// Saves still writing when the program ends are waited for at exit, so no file is cut short. Made on the first
// save, after the loggers, so it goes before them.
class RunningSaves {
public:
    static RunningSaves& instance() {
        static RunningSaves saves;
        return saves;
    }
    ~RunningSaves() {
        std::unique_lock lock(mutex_);
        // Blocks static destruction until each started save has called ended.
        ended_.wait(lock, [&] { return running_ == 0; });
    }
    void started() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void ended() {
        std::lock_guard lock(mutex_);
        --running_;
        ended_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    size_t running_ = 0;
};

}  // namespace

BufferedFile::BufferedFile(int fd) : fd_(fd) {
    buffer_.reserve(kCapacity);
}

BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), failure_(std::move(other.failure_)) {}

BufferedFile::~BufferedFile() {
    close();
}

void BufferedFile::write(std::string_view bytes) {
    // Flushing first keeps bytes in order. Example: with 900 KiB buffered and 200 KiB arriving,
    // the total passes the 1 MiB capacity, so the 900 KiB go out first and the 200 KiB are then
    // buffered.
    if (buffer_.size() + bytes.size() > kCapacity) flush();
    // A write at least as large as the whole buffer goes straight to the file and is not copied.
    if (bytes.size() >= kCapacity) {
        write_out(bytes);
        return;
    }
    buffer_.append(bytes);
}

void BufferedFile::flush() {
    if (buffer_.empty()) return;
    write_out(buffer_);
    buffer_.clear();
}

void BufferedFile::write_out(std::string_view bytes) {
    while (!failure_ && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // An interrupted call wrote nothing and is retried; a partial write loops with the
        // remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write makes no progress, so it counts as an EIO failure.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(size_t(n));
    }
}

void BufferedFile::fail(int err) {
    failure_ = std::strerror(err);
    SPDLOG_LOGGER_ERROR(logger(), "Failed to write data: {}", *failure_);
}

void BufferedFile::close() {
    if (fd_ < 0) return;
    flush();
    // fd_ is already -1 whatever close returns, so a second close, such as the destructor's, does
    // nothing. A close error is kept only when no write failed before it.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR && !failure_) fail(errno);
}

Result<BufferedFile> create_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::string reason = std::strerror(errno);
        SPDLOG_LOGGER_ERROR(logger(), "Failed to write file: {}", reason);
        return make_error(std::move(reason));
    }
    return BufferedFile(fd);
}

void write_data(BufferedFile& file, std::string_view bytes) {
    file.write(bytes);
}

}  // namespace save_log_data_view

Status save_worker(std::filesystem::path path, save_log_data_view::BufferedFile file, SharedLines lines) {
    auto log = logging::get("trelvan::save_log_data_view");
    size_t n;
    { n = lines->read()->size(); }
    SPDLOG_LOGGER_INFO(log, "Saving {} lines to file {}", n, path.string());
    {
        auto list = lines->read();
        size_t i = 0;
        for (auto it = list->begin(); i < n && it != list->end() && !file.failure(); ++it, ++i) {
            save_log_data_view::write_data(file, (*it)->content());
            save_log_data_view::write_data(file, "\n");
        }
        // Closed while the lock is still held, so the file is complete when this is logged, and a write lost at
        // the close is not reported as done.
        file.close();
        if (file.failure()) return make_error(*file.failure());
        SPDLOG_LOGGER_INFO(log, "Done saving to file");
    }
    return {};
}

std::optional<std::thread> SaveLogDataView::save_to(const std::filesystem::path& path, const LogStreamData* stream,
                                                    const kit::ToastSender& toasts) {
    Result<save_log_data_view::BufferedFile> file = save_log_data_view::create_file(path);
    if (!file) {
        save_log_data_view::tell_failure(toasts, path, file.message());
        return std::nullopt;
    }
    // Without a stream the file has still been created or truncated; it is closed empty when
    // `file` goes out of scope.
    if (!stream) return std::nullopt;
    save_log_data_view::RunningSaves& saves = save_log_data_view::RunningSaves::instance();
    // The save is counted before the thread exists, so an exit that races with the thread's start
    // still waits for it.
    saves.started();
    try {
        return std::thread([&saves, path, file = std::move(*file), lines = stream->lines, toasts]() mutable {
            // The arguments are gone when save_worker returns, before the save counts as ended.
            if (Status saved = save_worker(path, std::move(file), std::move(lines)); !saved)
                save_log_data_view::tell_failure(toasts, path, saved.message());
            saves.ended();
        });
    } catch (const std::system_error& e) {
        // The thread never started, so its count is taken back here.
        saves.ended();
        SPDLOG_LOGGER_ERROR(logging::get("trelvan::save_log_data_view"), "Failed to start saving to file: {}",
                            e.what());
        save_log_data_view::tell_failure(toasts, path, e.what());
        return std::nullopt;
    }
}

void SaveLogDataView::save(const LogStreamData* stream, const kit::ToastSender& toasts) {
    const std::optional<std::filesystem::path> path = kit::file_dialog::save_file("Logfile", "log");
    if (!path) return;
    // The thread is detached; the RunningSaves count, not a join, keeps exit waiting for the
    // write.
    if (std::optional<std::thread> thread = save_to(*path, stream, toasts)) thread->detach();
}

}  // namespace trelvan::logview
