#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace trelvan {

// Wakes a file's reader as soon as the file it has open is written, truncated, moved or deleted, or its name in
// the folder is created, moved or deleted, so the reader trails the writer closely. Without inotify (no
// instance left to this user) it only sleeps out the pause.
class FileChangeWatch {
public:
    explicit FileChangeWatch(const std::filesystem::path& path);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    bool active() const { return fd_ >= 0; }
    // Watches the file open as `fd` from now on, in place of the one before.
    void watch_file(int fd);
    // Waits up to `d` for a change, or for `stop_fd` or `read_fd` (each -1 for none) to turn readable.
    void wait(std::chrono::milliseconds d, int stop_fd, int read_fd);

private:
    // Reads every queued event; true when one concerns the file or its name.
    bool take_events();
    int fd_ = -1;
    int file_wd_ = -1;
    int dir_wd_ = -1;
    std::string name_;
};

// Opens the copy that a rotation left beside the file at `path` (open as `fd`): a regular file in the same
// folder whose name begins with the file's name and for which `holds_what_was_read` is true. The newest when
// several are; -1 when none is.
int open_rotated_copy(const std::filesystem::path& path, int fd,
                      const std::function<bool(int copy_fd)>& holds_what_was_read);

}  // namespace trelvan
