#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/result.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/log_worker.hpp"
#include "kit/toasts.hpp"

namespace trelvan::logview {
namespace save_log_data_view {

// An open file written through a buffer, so a line costs no system call of its own. The first failed write-out
// is logged and kept; nothing more is written after it, so a file cut short has no gap in its middle.
class BufferedFile {
public:
    static constexpr size_t kCapacity = size_t(1) << 20;

    explicit BufferedFile(int fd);
    BufferedFile(BufferedFile&& other) noexcept;
    BufferedFile& operator=(BufferedFile&&) = delete;
    BufferedFile(const BufferedFile&) = delete;
    ~BufferedFile();

    void write(std::string_view bytes);
    void flush();
    // Flushes and closes; a close that reports a lost write is logged like a failed write.
    void close();
    // The system's text for the first write that failed.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void write_out(std::string_view bytes);
    void fail(int err);

    int fd_;
    std::string buffer_;
    std::optional<std::string> failure_;
};

// Creates (or truncates) the file; the failure, logged, when that is not possible.
Result<BufferedFile> create_file(const std::filesystem::path& path);

void write_data(BufferedFile& file, std::string_view bytes);

}  // namespace save_log_data_view

// The saving thread: every line of `lines` at its start, each line's content and a line feed, written under the
// list's read lock, so the worker adds nothing meanwhile. The file is closed when it returns; the failure, when
// a write failed.
Status save_worker(std::filesystem::path path, save_log_data_view::BufferedFile file, SharedLines lines);

// Saving all lines of a pod log into a text file, on a thread of its own.
class SaveLogDataView {
public:
    // Asks for a path in the desktop's save dialog (modal), then saves there; nothing when cancelled. A save that
    // fails says so through `toasts`, with the path and the reason.
    static void save(const LogStreamData* stream, const kit::ToastSender& toasts);

    // Creates the file and starts `save_worker` over the stream's lines, handing the thread to the caller. None
    // when the file cannot be created or the thread cannot start (both logged and sent to `toasts`); without a
    // stream the file is left empty and no thread runs.
    static std::optional<std::thread> save_to(const std::filesystem::path& path, const LogStreamData* stream,
                                              const kit::ToastSender& toasts);
};

}  // namespace trelvan::logview
