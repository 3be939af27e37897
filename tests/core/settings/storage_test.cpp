/*
 * Exercises the settings storage: where its data directory comes from, how it writes a key-to-text
 * map as one file, and how it handles unreadable, linked or unwritable files. Each test opens a
 * Storage, calls set, then flush to start a write and wait_for_writes to let it finish before the
 * file is read. The helpers make and remove a temporary directory, read and write whole files,
 * list directory entries, capture log records and restore environment variables, so each test
 * leaves the process as it found it.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/base/logging.hpp"
#include "core/settings/config.hpp"
#include "core/settings/storage.hpp"

using namespace trelvan;
namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X characters to create a unique directory. The destructor removes the
// directory and everything in it, ignoring any error.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "trelvan-storage-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Reads the file as raw bytes; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the text byte for byte, truncating any existing file.
void put(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Sorted, so comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While alive, log output goes to a ring buffer of 64 records; afterwards it goes to standard
// error again.
struct LogCapture {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    LogCapture() { logging::set_sinks({sink}); }
    ~LogCapture() { logging::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}); }
    // A record whose text holds `text`, and (when given) of that level; the default format puts the record's
    // source location between the two.
    bool contains(std::string_view text, std::string_view level = {}) const {
        // Only the formatted records still in the buffer are searched; older ones have dropped
        // out.
        for (const auto& line : sink->last_formatted())
            if (line.find(text) != std::string::npos &&
                (level.empty() || line.find("[" + std::string(level) + "]") != std::string::npos))
                return true;
        return false;
    }
};

// Sets or clears environment variables for one test and puts them back afterwards.
struct EnvGuard {
    // Each set records the earlier value, or nullopt if the variable was unset, so the destructor
    // can put it back.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // A null value unsets the variable, which differs from setting it to an empty string.
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~EnvGuard() {
        // Restoring in reverse order means a variable set twice ends with the value it had before
        // the first set.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
};

}  // namespace

TEST(Storage, DataDirFollowsXdgThenHomeThenPasswordDatabase) {
    // The password database supplies the home directory that is used when HOME gives none.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const fs::path account_home = pw->pw_dir;
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // An absolute XDG_DATA_HOME wins and gets trelvan appended. A relative or empty one is ignored
    // in favour of HOME plus .local/share/trelvan. An empty or unset HOME falls back to the
    // account's home from the password database.
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/trelvan"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/trelvan"},
        {"", "/home/u", "/home/u/.local/share/trelvan"},
        {nullptr, "/home/u", "/home/u/.local/share/trelvan"},
        {nullptr, "", account_home / ".local/share/trelvan"},
        {nullptr, nullptr, account_home / ".local/share/trelvan"},
        {"/data/xdg", nullptr, "/data/xdg/trelvan"},
    };
    for (const auto& c : cases) {
        // A fresh guard per case restores both variables before the next case starts.
        EnvGuard env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(storage::data_dir(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
}

TEST(Storage, WritesThePrettyMapAndReadsItBack) {
    TempDir tmp;
    // Neither level exists yet, so open must create the whole path.
    const fs::path dir = tmp.path / "nested" / "trelvan";
    // The text holds a quote, a backslash and an apostrophe, so the file escapes them twice: once
    // inside the settings text and again when that text is stored as a value.
    const std::string settings = R"~((name:"say \"hi\"",query:"\\d+",icon:'\''))~";
    {
        auto storage = storage::Storage::open(dir);
        ASSERT_EQ(storage->file_path(), dir / "app.ron");
        storage->set("window", "(w:1600.0)");
        storage->set("config", settings);
        storage->flush();
        storage->wait_for_writes();
    }
    // The stored file has keys in sorted order, a four-space indent, a comma after every entry,
    // including the last, and no final newline.
    EXPECT_EQ(slurp(dir / "app.ron"),
              "{\n"
              R"~(    "config": "(name:\"say \\\"hi\\\"\",query:\"\\\\d+\",icon:\'\\\'\')",)~"
              "\n"
              "    \"window\": \"(w:1600.0)\","
              "\n}");
    // Only app.ron remains, so nothing temporary or backed up is left after a successful write.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"app.ron"}));
    auto reopened = storage::Storage::open(dir);
    EXPECT_EQ(reopened->get("config"), settings);
    EXPECT_EQ(reopened->get("window"), "(w:1600.0)");
    // A key that was never set gives an empty optional.
    EXPECT_FALSE(reopened->get("other"));
}

TEST(Storage, WritesOnlyWhenATextChanged) {
    TempDir tmp;
    auto storage = storage::Storage::open(tmp.path);
    const fs::path file = *storage->file_path();
    // Flushing with nothing set creates no file.
    storage->flush();
    storage->wait_for_writes();
    EXPECT_FALSE(fs::exists(file));

    storage->set("config", "a");
    storage->flush();
    storage->wait_for_writes();
    ASSERT_TRUE(fs::exists(file));
    fs::remove(file);
    // After the file is removed, setting the same text again and flushing creates nothing. A flush
    // writes only when a text differs from the last one written; it does not check the disk.
    storage->set("config", "a");
    storage->flush();
    storage->wait_for_writes();
    EXPECT_FALSE(fs::exists(file));

    // Writes queued faster than the disk takes them end with the newest text.
    for (int i = 0; i < 200; ++i) {
        storage->set("config", std::to_string(i));
        storage->flush();
    }
    storage->wait_for_writes();
    // Only the last value, 199, ends up in the file, whatever writes were merged or skipped before
    // it.
    EXPECT_EQ(slurp(file), "{\n    \"config\": \"199\",\n}");
}

TEST(Storage, KeepsAnUnreadableFileBeforeReplacingIt) {
    TempDir tmp;
    const fs::path file = tmp.path / "app.ron";
    // This is valid notation, but the config value is a parenthesised group rather than a quoted
    // text, so reading fails at its opening parenthesis, column 12.
    const std::string future = "{\"config\": (version: Some(7))}";
    put(file, future);
    // With app.ron.bak already taken, the unreadable file has to be kept under a different name.
    put(tmp.path / "app.ron.bak", "an older copy");
    LogCapture logs;
    auto storage = storage::Storage::open(tmp.path);
    EXPECT_TRUE(logs.contains("Failed to parse RON: 1:12: expected a text in double quotes"));
    // A file that cannot be read yields no values.
    EXPECT_FALSE(storage->get("config"));
    EXPECT_EQ(slurp(file), future);  // opening alone changes nothing

    storage->set("config", "new");
    storage->flush();
    storage->wait_for_writes();
    // The numbered name is used because app.ron.bak exists, and that older copy stays untouched.
    const fs::path kept = tmp.path / "app.ron.bak.1";
    EXPECT_EQ(slurp(kept), future);
    EXPECT_EQ(slurp(tmp.path / "app.ron.bak"), "an older copy");
    EXPECT_EQ(slurp(file), "{\n    \"config\": \"new\",\n}");
    EXPECT_TRUE(logs.contains("Kept the unreadable file " + file.string() + " as " + kept.string()));

    // Kept once: later writes replace the file as usual.
    storage->set("config", "newer");
    storage->flush();
    storage->wait_for_writes();
    // The later write makes no further copy, so the directory still holds just these three files.
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"app.ron", "app.ron.bak", "app.ron.bak.1"}));
}

TEST(Storage, KeepsTheFileWhenTheSettingsInItAreRejected) {
    TempDir tmp;
    const fs::path file = tmp.path / "app.ron";
    const std::string stored = "{\n    \"config\": \"(saved_searches:[],theme:System)\",\n}";
    put(file, stored);
    auto storage = storage::Storage::open(tmp.path);
    // config::load reads the config key through the storage and falls back field by field. The
    // value System is not accepted for theme, so theme becomes Light.
    const AppConfig loaded = config::load(storage.get());
    // The list reads on its own and is kept; only the theme takes its default.
    EXPECT_TRUE(loaded.saved_searches.empty());
    EXPECT_EQ(loaded.theme, TrelvanTheme::Light);
    config::save(loaded, *storage);
    storage->flush();
    storage->wait_for_writes();
    // Saving replaces the file, and the stored text is kept as app.ron.bak because some of its
    // settings were rejected, even though the file itself parsed.
    EXPECT_EQ(slurp(tmp.path / "app.ron.bak"), stored);
    // Reopening reads the saved file, whose theme is now Light.
    EXPECT_EQ(config::load(storage::Storage::open(tmp.path).get()).theme, TrelvanTheme::Light);
}

TEST(Storage, WritesThroughALinkedFile) {
    TempDir tmp;
    fs::create_directory(tmp.path / "dotfiles");
    fs::create_directory(tmp.path / "data");
    put(tmp.path / "dotfiles" / "app.ron", "unreadable");
    // data/app.ron is a link to a file in another directory.
    fs::create_symlink(tmp.path / "dotfiles" / "app.ron", tmp.path / "data" / "app.ron");
    auto storage = storage::Storage::open(tmp.path / "data");
    storage->set("config", "x");
    storage->flush();
    storage->wait_for_writes();
    // The link survives the write and its target is rewritten, with the target's backup placed
    // beside the target rather than beside the link.
    EXPECT_TRUE(fs::is_symlink(tmp.path / "data" / "app.ron"));
    EXPECT_EQ(slurp(tmp.path / "dotfiles" / "app.ron"), "{\n    \"config\": \"x\",\n}");
    EXPECT_EQ(slurp(tmp.path / "dotfiles" / "app.ron.bak"), "unreadable");
}

TEST(Storage, FailedWriteLeavesTheOldFileIntactAndIsRetried) {
    TempDir tmp;
    auto storage = storage::Storage::open(tmp.path);
    const fs::path file = *storage->file_path();
    storage->set("config", "old");
    storage->flush();
    storage->wait_for_writes();
    const std::string old_text = slurp(file);

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    // The current limit is saved so it can be restored once the write is done.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Growing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with the error that reads "File too large" instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 bytes is room for the file holding "old" but not for one holding 4096 characters.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture logs;
    int told = 0;
    // The callback counts the writes that end; the failed one counts once.
    storage->set_on_write_end([&] { ++told; });
    storage->set("config", std::string(4096, 'x'));
    storage->flush();
    storage->wait_for_writes();
    // The limit and the signal handler are restored before the checks that follow.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(told, 1);
    // take_write_failure hands over the message and clears it, so a second call gives nothing.
    EXPECT_EQ(storage->take_write_failure(), "Failed to write " + file.string() + ": File too large");
    EXPECT_EQ(storage->take_write_failure(), std::nullopt) << "a failure is told once";

    EXPECT_TRUE(logs.contains("Failed to write " + file.string() + ": File too large", "warning"));
    // The failed write changed neither the old file nor left any other file beside it.
    EXPECT_EQ(slurp(file), old_text);
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"app.ron"}));

    // Nothing changed since, but the failed text still goes to disk at the next flush.
    storage->flush();
    storage->wait_for_writes();
    // The new file differs from the old one only in the value: "old" (3 characters) is replaced by
    // 4096, which shows the retry wrote the text that had failed.
    EXPECT_EQ(slurp(file).size(), old_text.size() - 3 + 4096);
    EXPECT_EQ(storage->take_write_failure(), std::nullopt);
    storage->set_on_write_end(nullptr);
}

// What a caller waiting for its change learns: pending until the write that holds it ends, then written or
// failed; a failed generation asked for again is pending again.
TEST(Storage, WriteStateFollowsTheWriteThatHoldsAGeneration) {
    using State = storage::Storage::WriteState;
    TempDir tmp;
    auto storage = storage::Storage::open(tmp.path);
    storage->set("config", "one");
    // generation identifies the state after this set, and write_state reports what happened to the
    // write that holds it.
    const uint64_t one = storage->generation();
    EXPECT_EQ(storage->write_state(one), State::pending) << "not asked for";
    storage->flush();
    storage->wait_for_writes();
    EXPECT_EQ(storage->write_state(one), State::written);

    fs::remove(*storage->file_path());
    // A directory where the file should be makes the next write fail.
    fs::create_directories(*storage->file_path());
    storage->set("config", "two");
    const uint64_t two = storage->generation();
    EXPECT_GT(two, one);
    storage->flush();
    storage->wait_for_writes();
    EXPECT_EQ(storage->write_state(two), State::failed);
    EXPECT_EQ(storage->write_state(one), State::written) << "an older generation stays on disk";
    EXPECT_TRUE(storage->write_failure());

    // With the obstacle removed, a flush with no new set retries the failed generation.
    fs::remove_all(*storage->file_path());
    storage->flush();
    EXPECT_NE(storage->write_state(two), State::failed) << "asked for again";
    storage->wait_for_writes();
    EXPECT_EQ(storage->write_state(two), State::written);
    EXPECT_FALSE(storage->write_failure());
}

TEST(Storage, WithoutADirectoryKeepsTextsInMemoryOnly) {
    // Without a directory, open still returns a storage, which has no file path and keeps values
    // in memory.
    auto storage = storage::Storage::open(std::nullopt);
    EXPECT_FALSE(storage->file_path());
    storage->set("config", "x");
    storage->flush();
    storage->wait_for_writes();
    EXPECT_EQ(storage->get("config"), "x");

    TempDir tmp;
    // A regular file where a directory is needed makes creating the data directory fail, so this
    // storage has no path either.
    put(tmp.path / "file", "");
    LogCapture logs;
    auto blocked = storage::Storage::open(tmp.path / "file" / "trelvan");
    EXPECT_FALSE(blocked->file_path());
    EXPECT_TRUE(logs.contains("Failed to create the data directory"));
}

TEST(Storage, UnreadableSettingsKeepWhatReadsAndSayWhatWasWrong) {
    // One saved search, already escaped the way it appears inside the stored config text.
    const std::string search = R"~((id:\"0f8fad5b-d9cb-469f-a165-70867728950e\",name:\"mine\",query:\"x\",)~"
                               R"~(color:((1,2,3,255)),icon:'*',default:false))~";
    // Builds a whole file whose config text holds version, the searches, context, theme and a
    // proxy; each case breaks one part.
    const auto settings = [&](std::string_view searches, std::string_view context, std::string_view theme) {
        return fmt::format(R"~({{"config": "(version:Some(1),saved_searches:[{}],context:{},theme:{},)~"
                           R"~(proxy_config:Some((use_proxy:true,proxy_url:\"http://p:3128\")))"}})~",
                           searches, context, theme);
    };
    // These variants carry a colour component of 300 and a query with an unclosed parenthesis.
    const std::string bad_colour = std::string(search).replace(search.find("(1,2,3"), 6, "(1,300,3");
    const std::string bad_query = std::string(search).replace(search.find(R"~(\"x\")~"), 5, R"~(\"(unclosed\")~");
    struct Case {
        std::string name, file;
        // What the message names: the fields at their defaults, or "Default settings" for all of them.
        std::string defaulted;
        bool searches_kept, context_kept, theme_kept, proxy_kept;
    };
    // A bad field resets only that field. A config text or a file cut short resets everything, and
    // the message says "Default settings" instead.
    const Case cases[] = {
        {"theme as a text", settings(search, R"~(Some(\"prod\"))~", R"~(\"Dark\")~"), "for theme;", true, true, false,
         true},
        {"colour past 255", settings(bad_colour, R"~(Some(\"prod\"))~", "Dark"), "for saved_searches;", false, true,
         true, true},
        {"context without Some", settings(search, R"~(\"prod\")~", "Dark"), "for context;", true, false, true, true},
        {"query that does not compile", settings(bad_query, "None", "Dark"), "for saved_searches;", false, false, true,
         true},
        {"settings text cut short", R"~({"config": "(version:Some(1),saved_searches:[",})~", "Default settings", false,
         false, false, false},
        {"file cut short", settings(search, "None", "Dark").substr(0, 40), "Default settings", false, false, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp.path / "app.ron";
        put(file, c.file);
        put(tmp.path / "app.ron.bak", "an older copy");
        LogCapture logs;
        auto storage = storage::Storage::open(tmp.path);
        std::optional<std::string> problem;
        const AppConfig loaded = config::load(storage.get(), &problem);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(file.string() + " could not be read"), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.defaulted), std::string::npos) << *problem;
        // The message also carries a line:column position, in parentheses.
        EXPECT_TRUE(std::regex_search(*problem, std::regex(R"~(\(.*\b[0-9]+:[0-9]+: )~"))) << *problem;
        EXPECT_NE(problem->find("the old file is kept as " + file.string() + ".bak.1."), std::string::npos) << *problem;
        EXPECT_TRUE(logs.contains("Failed to", "warning")) << c.name;
        // A search list that is reset holds two entries, not none and not the stored one.
        EXPECT_EQ(loaded.saved_searches.size() == 1 && loaded.saved_searches[0].name == "mine", c.searches_kept);
        if (!c.searches_kept) {
            EXPECT_EQ(loaded.saved_searches.size(), 2u);
        }
        EXPECT_EQ(loaded.context == std::optional<std::string>("prod"), c.context_kept);
        EXPECT_EQ(loaded.theme == TrelvanTheme::Dark, c.theme_kept);
        EXPECT_EQ(loaded.proxy_config.has_value(), c.proxy_kept);
        // version reads as 1 in every case, including those that were cut short.
        EXPECT_EQ(loaded.version, 1);
        config::save(loaded, *storage);
        storage->flush();
        storage->wait_for_writes();
        // Saving keeps each unreadable file whole as app.ron.bak.1, because app.ron.bak is already
        // taken.
        EXPECT_EQ(slurp(tmp.path / "app.ron.bak.1"), c.file);
    }

    TempDir tmp;
    // As a control, the same file with nothing broken loads its one search and reports no problem.
    put(tmp.path / "app.ron", settings(search, "None", "Dark"));
    std::optional<std::string> problem;
    EXPECT_EQ(config::load(storage::Storage::open(tmp.path).get(), &problem).saved_searches.size(), 1u);
    EXPECT_FALSE(problem) << *problem;
}
