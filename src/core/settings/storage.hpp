#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace trelvan::storage {

// The storage belongs to the window shell, so its messages go out under the shell's target.
inline constexpr std::string_view kLogTarget = "trelvan::kit::window";

// XDG_DATA_HOME when absolute, else <home>/.local/share (home from HOME when set and not empty, else the password
// database), joined with "trelvan"; nullopt when neither can be found.
std::optional<std::filesystem::path> data_dir();

// The window shell's persisted texts under text keys, kept in "app.ron" of the data directory.
class Storage {
public:
    static constexpr std::string_view kFileName = "app.ron";

    // Reads <dir>/app.ron once, creating dir when missing. Without a directory the storage lives in memory only.
    static std::shared_ptr<Storage> open(std::optional<std::filesystem::path> dir);

    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    std::optional<std::string> get(std::string_view key) const;
    // Marks the storage changed only when the text differs from the one held.
    void set(std::string_view key, std::string value);
    // When changed since the last write, writes the whole file on the writer thread, one write at a time.
    void flush();
    // Counts the changes: a write "of generation g" holds every change made before generation() passed g.
    uint64_t generation() const;
    enum class WriteState { pending, written, failed };
    // Whether the texts as of `generation` are on disk, on their way or were refused. Without a file every
    // generation counts as written: there is nowhere else to keep it.
    WriteState write_state(uint64_t generation) const;
    // Blocks until every write asked for so far is done.
    void wait_for_writes();
    std::optional<std::filesystem::path> file_path() const;

    // The reason the last write failed ("Failed to write <file>: <reason>"), once per run of failed writes; nullopt
    // when the last write succeeded or its failure was already taken.
    std::optional<std::string> take_write_failure();
    // The reason of the last write while it stands failed, whether taken or not.
    std::optional<std::string> write_failure() const;
    // Called on the writer thread when a write ends, well or not (the window's repaint, so the outcome gets shown).
    void set_on_write_end(std::function<void()> callback);

    // The file holds something this run cannot use: copy it aside before the next write replaces it. Returns
    // where the copy goes; nullopt without a file.
    std::optional<std::filesystem::path> keep_file_aside() const;
    // Why the file could not be read or parsed at open; nullopt when it was read or did not exist.
    std::optional<std::string> read_failure() const;

    // The file's text for these entries.
    static std::string to_text(const std::map<std::string, std::string, std::less<>>& entries);

private:
    using Entries = std::map<std::string, std::string, std::less<>>;

    explicit Storage(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    void writer_loop();
    // False when nothing was written; clears keep_aside once the old file is kept.
    bool write_file(const Entries& entries, bool& keep_aside, const std::optional<std::filesystem::path>& backup,
                    std::string& failure);
    // The file a write replaces: the target of a linked settings file.
    std::filesystem::path target_file() const;

    const std::optional<std::filesystem::path> file_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Entries entries_;
    uint64_t generation_ = 0;
    // The generation last handed to the writer.
    uint64_t requested_generation_ = 0;
    mutable bool keep_aside_ = false;
    // Where the kept copy goes, chosen when the file was first found unusable.
    mutable std::optional<std::filesystem::path> backup_;
    std::optional<std::string> read_failure_;
    // The newest snapshot waiting for the writer; a newer flush replaces it.
    std::optional<std::pair<uint64_t, Entries>> pending_;
    bool writing_ = false;
    uint64_t writing_generation_ = 0;
    uint64_t written_generation_ = 0;
    uint64_t failed_generation_ = 0;
    bool stopping_ = false;
    std::optional<std::string> write_failure_;
    bool write_failure_taken_ = false;
    std::function<void()> on_write_end_;
    std::thread writer_;
};

}  // namespace trelvan::storage
