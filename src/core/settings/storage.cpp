/*
 * Keeps the shell's settings as a string-to-string map in memory and saves them as one RON map
 * file, written by a background thread. open reads and parses the file once. A file it cannot read
 * or parse is recorded as the read failure and marked to be copied aside before the first write
 * replaces it. set bumps a generation counter. flush hands a snapshot of the map and its
 * generation to the writer thread, which starts on first use. The writer records which generations
 * were written or failed, and write_state and the failure getters report that. mutex_ guards the
 * shared state, and cv_ wakes both the writer and the waiters.
 */
#include "core/settings/storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/base/result.hpp"
#include "core/base/util.hpp"
#include "core/settings/ron.hpp"

namespace fs = std::filesystem;

namespace trelvan::storage {
namespace {

auto log() {
    return logging::get(kLogTarget);
}

std::string errno_text(int err) {
    return std::strerror(err);
}

// The whole file, nullopt with errno kept when it cannot be read.
std::optional<std::string> read_file(const fs::path& path, int& err) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

Result<std::map<std::string, std::string, std::less<>>> from_text(std::string_view text) {
    RON_LET(value, ron::parse(text));
    RON_LET(items, ron::as_map(value));
    std::map<std::string, std::string, std::less<>> entries;
    // Keys and values come as alternating items, taken in pairs; a non-string key or value fails
    // the whole parse, and a duplicate key keeps its later value.
    for (size_t i = 0; i + 1 < items->size(); i += 2) {
        RON_LET(key, ron::as_string((*items)[i]));
        RON_LET(text_value, ron::as_string((*items)[i + 1]));
        entries.insert_or_assign(std::move(key), std::move(text_value));
    }
    return entries;
}

Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // write may take fewer bytes than asked, so the loop advances past what was written and
        // retries on EINTR.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(errno_text(errno));
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Writes a temporary file beside `file` and renames it over, so a crash or a full disk never leaves a torn file.
Status replace_atomically(const fs::path& file, std::string_view text) {
    // mkstemp fills in XXXXXX with a unique suffix and creates the file exclusively; since it sits
    // in the same directory, the rename stays on one filesystem.
    std::string temp = file.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return make_error(errno_text(errno));
    Status status = write_all(fd, text);
    // The data is synced before the rename, so the name never points at contents not yet on disk;
    // each later step runs only while status is still good, so the first error is the one
    // reported.
    if (status && ::fsync(fd) != 0) status = make_error(errno_text(errno));
    // close runs even after a failed write, so the descriptor is always released.
    if (::close(fd) != 0 && status) status = make_error(errno_text(errno));
    if (status && ::rename(temp.c_str(), file.c_str()) != 0) status = make_error(errno_text(errno));
    // On any failure the temporary is removed and the old file is left as it was.
    if (!status) {
        ::unlink(temp.c_str());
        return status;
    }
    // Syncing the directory makes the rename itself durable; an error here is ignored because the
    // new file is already in place.
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Picks the first name among file.bak, file.bak.1, file.bak.2 and so on that does not exist;
// symlink_status counts a dangling link as taken. The search stops at file.bak.999.
fs::path backup_path(const fs::path& file) {
    const std::string base = file.string() + ".bak";
    std::error_code ec;
    fs::path candidate = base;
    for (int i = 1; i < 1000 && fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++i)
        candidate = base + "." + std::to_string(i);
    return candidate;
}

}  // namespace

std::optional<fs::path> data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "trelvan";
    const auto home = util::home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share" / "trelvan";
}

std::shared_ptr<Storage> Storage::open(std::optional<fs::path> dir) {
    if (!dir) {
        SPDLOG_LOGGER_WARN(log(), "No data directory found: settings are kept for this run only");
        // Without a file, flush does nothing and write_state reports every generation as written.
        return std::shared_ptr<Storage>(new Storage(std::nullopt));
    }
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
        SPDLOG_LOGGER_WARN(log(), "Failed to create the data directory {}: {}", dir->string(), ec.message());
        return std::shared_ptr<Storage>(new Storage(std::nullopt));
    }
    auto storage = std::shared_ptr<Storage>(new Storage(*dir / kFileName));
    const fs::path& file = *storage->file_;
    int err = 0;
    const auto text = read_file(file, err);
    if (!text) {
        // A missing file is a normal first run: no failure is recorded and the storage starts
        // empty. Any other error is kept and the file is marked to be set aside, so the first
        // write does not destroy what could not be read.
        if (err != ENOENT) {
            storage->read_failure_ = fmt::format("Failed to read {}: {}", file.string(), errno_text(err));
            SPDLOG_LOGGER_WARN(log(), "{}", *storage->read_failure_);
            storage->keep_file_aside();
        }
        return storage;
    }
    auto entries = from_text(*text);
    // An unparsable file is handled the same way: its text is not loaded and it is copied aside
    // before any write.
    if (!entries) {
        SPDLOG_LOGGER_WARN(log(), "Failed to parse RON: {}", entries.message());
        storage->read_failure_ = entries.message();
        storage->keep_file_aside();
        return storage;
    }
    storage->entries_ = std::move(*entries);
    return storage;
}

Storage::~Storage() {
    {
        // stopping_ is set under the lock so the writer's wait sees it. The writer returns only
        // when nothing is pending, so a snapshot flushed before destruction is still written.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
}

std::optional<std::string> Storage::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void Storage::set(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    // An equal text leaves generation_ unchanged, so a later flush finds nothing to write.
    if (it != entries_.end() && it->second == value) return;
    entries_.insert_or_assign(std::string(key), std::move(value));
    ++generation_;
}

void Storage::flush() {
    std::lock_guard lock(mutex_);
    // For example, sets bring the generation to 3 and flush queues (3, copy of entries); a second
    // flush with no set in between returns here.
    if (!file_ || generation_ == requested_generation_) return;
    // emplace replaces a snapshot the writer has not taken yet, so queued writes collapse into the
    // newest.
    pending_.emplace(generation_, entries_);
    requested_generation_ = generation_;
    if (!writer_.joinable()) writer_ = std::thread([this] { writer_loop(); });
    cv_.notify_all();
}

uint64_t Storage::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

Storage::WriteState Storage::write_state(uint64_t generation) const {
    std::lock_guard lock(mutex_);
    // Order matters. Written wins first. A queued or running write that covers the generation is
    // pending even after an earlier failure. Only then is the failure reported.
    if (!file_ || written_generation_ >= generation) return WriteState::written;
    if ((pending_ && pending_->first >= generation) || (writing_ && writing_generation_ >= generation))
        return WriteState::pending;
    // Refused, and not asked for again since.
    if (failed_generation_ >= generation) return WriteState::failed;
    // A generation newer than anything flushed also counts as pending, until a flush queues it.
    return WriteState::pending;
}

void Storage::wait_for_writes() {
    std::unique_lock lock(mutex_);
    // writing_ covers the time after the writer has taken pending_ and released the lock, so this
    // does not return in the middle of a write.
    cv_.wait(lock, [&] { return !pending_ && !writing_; });
}

std::optional<fs::path> Storage::file_path() const {
    return file_;
}

std::optional<std::string> Storage::take_write_failure() {
    std::lock_guard lock(mutex_);
    // The writer clears write_failure_taken_ only after a successful write, so a failure taken
    // here stays taken through any further failures.
    if (!write_failure_ || write_failure_taken_) return std::nullopt;
    write_failure_taken_ = true;
    return write_failure_;
}

std::optional<std::string> Storage::write_failure() const {
    std::lock_guard lock(mutex_);
    return write_failure_;
}

void Storage::set_on_write_end(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_write_end_ = std::move(callback);
}

std::optional<fs::path> Storage::keep_file_aside() const {
    if (!file_) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The backup name is chosen anew unless a keep-aside is already planned, so the path returned
    // is the one the writer tries first; for a linked file it is chosen beside the link's target.
    if (!keep_aside_ || !backup_) backup_ = backup_path(target_file());
    keep_aside_ = true;
    return backup_;
}

std::optional<std::string> Storage::read_failure() const {
    return read_failure_;
}

fs::path Storage::target_file() const {
    std::error_code ec;
    // A plain file is its own target; a link is resolved with weakly_canonical, and on error the
    // link path itself is used.
    if (!fs::is_symlink(*file_, ec)) return *file_;
    const fs::path target = fs::weakly_canonical(*file_, ec);
    return ec ? *file_ : target;
}

std::string Storage::to_text(const Entries& entries) {
    // Keys come out in map order, one per line, with keys and values as RON strings; {"a":"1"}
    // gives a brace, a line `"a": "1",`, and a closing brace.
    if (entries.empty()) return "{}";
    std::string out = "{\n";
    for (const auto& [key, value] : entries) {
        out += "    ";
        ron::write_str(out, key);
        out += ": ";
        ron::write_str(out, value);
        out += ",\n";
    }
    out += "}";
    return out;
}

void Storage::writer_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return pending_ || stopping_; });
        if (!pending_) return;
        auto [generation, entries] = std::move(*pending_);
        // pending_ is cleared before unlocking, so a flush during the write queues a fresh
        // snapshot.
        pending_.reset();
        writing_ = true;
        writing_generation_ = generation;
        // The keep-aside plan is copied under the lock. The file is then written with the lock
        // released, so get, set and flush never wait on disk I/O.
        bool keep_aside = keep_aside_;
        const std::optional<fs::path> backup = backup_;
        lock.unlock();
        std::string failure;
        const bool written = write_file(entries, keep_aside, backup, failure);
        lock.lock();
        writing_ = false;
        if (written) {
            write_failure_.reset();
            write_failure_taken_ = false;
            written_generation_ = std::max(written_generation_, generation);
        } else {
            write_failure_ = std::move(failure);
            failed_generation_ = std::max(failed_generation_, generation);
        }
        // The callback runs with mutex_ held, so it must not call this storage's locking methods.
        if (on_write_end_) on_write_end_();
        // write_file clears keep_aside once the old file was kept or was already gone. Only then
        // is the plan dropped, so a failed keep is tried again on the next write with the same
        // name.
        if (!keep_aside) {
            keep_aside_ = false;
            backup_.reset();
        }
        // Not on disk: the next flush tries again even when nothing changed meanwhile.
        if (!written && requested_generation_ == generation) requested_generation_ = 0;
        cv_.notify_all();
    }
}

bool Storage::write_file(const Entries& entries, bool& keep_aside, const std::optional<fs::path>& planned,
                         std::string& failure) {
    // A linked settings file (kept with the user's dotfiles) stays linked: keep and replace what the link names.
    fs::path file = *file_;
    std::error_code link_ec;
    if (fs::is_symlink(file, link_ec)) {
        file = fs::weakly_canonical(file, link_ec);
        if (link_ec) {
            failure = fmt::format("Failed to write {}: {}", file_->string(), link_ec.message());
            SPDLOG_LOGGER_WARN(log(), "{}", failure);
            return false;
        }
    }
    if (keep_aside) {
        std::error_code ec;
        // If the file is already gone there is nothing to keep, and the plan counts as done.
        if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
            // The name the user was told, unless something took it since.
            const fs::path backup = planned && fs::symlink_status(*planned, ec).type() == fs::file_type::not_found
                                        ? *planned
                                        : backup_path(file);
            // A hard link keeps the old contents under the backup name without copying; if linking
            // fails, a full copy is tried.
            fs::create_hard_link(file, backup, ec);
            if (ec) {
                ec.clear();
                fs::copy_file(file, backup, ec);
            }
            // If neither worked, the write is refused, so the unreadable file is never replaced
            // without a kept copy.
            if (ec) {
                failure = fmt::format("Failed to keep the unreadable file {} as {}: {}; settings are not saved",
                                      file.string(), backup.string(), ec.message());
                SPDLOG_LOGGER_WARN(log(), "{}", failure);
                return false;
            }
            SPDLOG_LOGGER_WARN(log(), "Kept the unreadable file {} as {}", file.string(), backup.string());
        }
        keep_aside = false;
    }
    const Status status = replace_atomically(file, to_text(entries));
    if (!status) {
        failure = fmt::format("Failed to write {}: {}", file.string(), status.message());
        SPDLOG_LOGGER_WARN(log(), "{}", failure);
        return false;
    }
    return true;
}

}  // namespace trelvan::storage
