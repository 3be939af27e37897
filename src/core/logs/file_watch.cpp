/*
 * Wakes a file's reader early through inotify. One watch on the folder catches events about the
 * file's name, and one on the open descriptor catches writes, attribute changes, moves and
 * deletion. wait polls the inotify descriptor together with an optional stop descriptor and read
 * descriptor. Only events that take_events finds about the file end the pause early.
 * open_rotated_copy scans the folder for the newest accepted copy.
 */
#include "core/logs/file_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

namespace trelvan {

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kNameEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Seconds are compared first, then nanoseconds; equal times are not newer, so of two copies with
// the same time the first one found stays.
bool newer(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

FileChangeWatch::FileChangeWatch(const std::filesystem::path& path) : name_(path.filename().string()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // When inotify_init1 fails, fd_ stays negative, watch_file does nothing and wait polls only
    // the other descriptors.
    if (fd_ >= 0) dir_wd_ = ::inotify_add_watch(fd_, folder_of(path).c_str(), kNameEvents);
}

FileChangeWatch::~FileChangeWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void FileChangeWatch::watch_file(int fd) {
    if (fd_ < 0) return;
    if (file_wd_ >= 0) ::inotify_rm_watch(fd_, file_wd_);
    // Through the descriptor, not the name: the file read is watched even after it was renamed away.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    file_wd_ = ::inotify_add_watch(fd_, self.c_str(), kFileEvents);
}

bool FileChangeWatch::take_events() {
    // Room for one event with the longest name; the loop reads until the nonblocking queue reports
    // EAGAIN.
    alignas(inotify_event) char buf[sizeof(inotify_event) + NAME_MAX + 1];
    bool concerns = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // A watch that cannot be read would wake the reader at once forever: the pause alone is left.
            ::close(fd_);
            fd_ = -1;
            return true;
        }
        if (n <= 0) return concerns;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            // A lost event may have been about the file.
            if (ev->mask & IN_Q_OVERFLOW) concerns = true;
            // The test on file_wd_ keeps an overflow event, whose wd is -1, from matching a file
            // watch that failed.
            if (ev->wd == file_wd_ && file_wd_ >= 0) concerns = true;
            if (ev->wd == dir_wd_ && ev->len > 0 && name_ == ev->name) concerns = true;
            at += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
}

void FileChangeWatch::wait(std::chrono::milliseconds d, int stop_fd, int read_fd) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + d;
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        for (int fd : {fd_, stop_fd, read_fd})
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        // Rounding up means 0.3 ms left polls for 1 ms rather than spinning on a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        const int ready = ::poll(fds, count, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        // fds[0] is the inotify descriptor whenever it is open, so starting at 1 skips it.
        for (nfds_t i = fd_ >= 0 ? 1 : 0; i < count; ++i)
            if (fds[i].revents != 0) return;
        // Only the watch is ready: events about other names in the folder do not end the pause.
        if (take_events()) return;
    }
}

int open_rotated_copy(const std::filesystem::path& path, int fd,
                      const std::function<bool(int copy_fd)>& holds_what_was_read) {
    struct stat self {};
    if (::fstat(fd, &self) != 0) return -1;
    const std::string name = path.filename().string();
    int best = -1;
    timespec best_time{};
    std::error_code ec;
    const std::filesystem::directory_iterator end;
    for (std::filesystem::directory_iterator it(folder_of(path), ec); !ec && it != end; it.increment(ec)) {
        const std::string other = it->path().filename().string();
        // A candidate's name must start with the file's name and be longer, as app.log.1 is for
        // app.log.
        if (other.size() <= name.size() || !other.starts_with(name)) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const int copy = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (copy < 0) continue;
        struct stat st {};
        // A candidate fits only if it is not the file open as fd (same device and inode), is newer
        // than the best so far, and passes the caller's check.
        const bool fits = ::fstat(copy, &st) == 0 && S_ISREG(st.st_mode) &&
                          !(st.st_dev == self.st_dev && st.st_ino == self.st_ino) &&
                          (best < 0 || newer(st.st_mtim, best_time)) && holds_what_was_read(copy);
        if (!fits) {
            ::close(copy);
            continue;
        }
        if (best >= 0) ::close(best);
        best = copy;
        best_time = st.st_mtim;
    }
    return best;
}

}  // namespace trelvan
