/*
 * Tests saving a log's lines to a file. create_file opens the target, save_worker writes each
 * line's content and a line feed, and SaveLogDataView::save_to combines both for a tab's stream,
 * reporting failures as log messages and as an error toast. The tests run the worker on a real
 * std::thread and join it before they check the file and the messages captured under kTarget.
 * Write errors come from /dev/full and from a descriptor number that cannot be open.
 */
#include "logview/save_log_data_view.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "log_view_fixture.hpp"
#include "support/log_capture.hpp"

namespace trelvan::logview {
namespace {

// Only messages logged under this target are compared.
constexpr const char* kTarget = "trelvan::save_log_data_view";

// Builds a shared, lock-guarded list with one file-sourced line per string, in the order given.
SharedLines lines_of(const std::vector<std::string>& contents) {
    auto lines = std::make_shared<RwLock<LogList>>();
    auto list = lines->write();
    for (const std::string& c : contents)
        list->push_back(
            LogData::create(LogData::Init{std::nullopt, c, random_u64(), file_line_source(), {}, std::nullopt}));
    return lines;
}

// Reads in binary mode, so line feeds come back byte for byte.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so separate tests and parallel
        // runs do not share files. TearDown removes the folder.
        dir_ =
            std::filesystem::temp_directory_path() / ("trelvan_save_" + std::to_string(::getpid()) +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Saves `lines` to `path` through the real thread and waits for it.
    void save(const std::filesystem::path& path, SharedLines lines) {
        auto file = save_log_data_view::create_file(path);
        ASSERT_TRUE(file);
        // The opened file is moved into the worker; joining ensures the checks run only after
        // writing has finished.
        std::thread(save_worker, path, std::move(*file), std::move(lines)).join();
    }

    std::filesystem::path dir_;
    // Log messages are captured for the whole test. toasts_ and repainter_ give save_to a toast
    // sender to report through.
    testing::LogCapture logs_;
    kit::Toasts toasts_;
    kit::Repainter repainter_;
};

// The cases cover an empty list, which yields an empty file, and 3000 lines of 1001 bytes each,
// which makes the worker flush its buffer several times.
TEST_F(SaveTest, WritesEachLinesContentAndALineFeed) {
    std::string big_line(1000, 'x');
    std::vector<std::string> big(3000, big_line);  // three buffers' worth
    std::string big_bytes;
    for (const auto& l : big) big_bytes += l + "\n";
    const struct {
        const char* name;
        std::vector<std::string> contents;
        std::string bytes;
    } cases[] = {
        {"three lines", {"a", "b", "c"}, "a\nb\nc\n"},
        {"no lines", {}, ""},
        {"empty and unicode lines", {"", "\u00e4 \u2630", " "}, "\n\u00e4 \u2630\n \n"},
        {"more than the buffer holds", big, big_bytes},
    };
    for (const auto& c : cases) {
        logs_.clear();
        const auto path = dir_ / "out.log";
        save(path, lines_of(c.contents));
        EXPECT_EQ(read_all(path), c.bytes) << c.name;
        // A good save logs exactly two messages: the line count and path at the start, then the
        // done message.
        EXPECT_EQ(logs_.messages(kTarget), (std::vector<std::string>{"Saving " + std::to_string(c.contents.size()) +
                                                                         " lines to file " + path.string(),
                                                                     "Done saving to file"}))
            << c.name;
    }
}

// The old, longer text must not survive past the new content, so the file has to be truncated when
// it is opened.
TEST_F(SaveTest, AnExistingFileIsReplaced) {
    const auto path = dir_ / "out.log";
    std::ofstream(path) << "an older and much longer text\n";
    save(path, lines_of({"new"}));
    EXPECT_EQ(read_all(path), "new\n");
}

// A missing parent folder and a path that is a folder both fail in create_file. save_to then
// returns no thread, and the missing folder is not created.
TEST_F(SaveTest, AFileThatCannotBeCreatedIsLoggedAndStartsNoThread) {
    EXPECT_FALSE(SaveLogDataView::save_to(dir_ / "missing" / "out.log", nullptr, toasts_.sender(repainter_)));
    EXPECT_FALSE(save_log_data_view::create_file(dir_));
    EXPECT_EQ(logs_.messages(kTarget), (std::vector<std::string>{"Failed to write file: No such file or directory",
                                                                 "Failed to write file: Is a directory"}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// With a null stream, the file is still created and left empty, no thread starts, and no toast
// appears.
TEST_F(SaveTest, WithoutAStreamTheFileStaysEmpty) {
    const auto path = dir_ / "out.log";
    EXPECT_FALSE(SaveLogDataView::save_to(path, nullptr, toasts_.sender(repainter_)));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    toasts_.take_sent();
    EXPECT_TRUE(toasts_.items().empty());
}

// Each case hands the worker a descriptor whose writes fail. The worker must return the system's
// error text, log it once after the start message, and never log the done message.
TEST_F(SaveTest, AFailedWriteIsLoggedOnceAndTheSaveIsNotReportedAsDone) {
    // About 2.5 buffers: every write-out would fail.
    std::vector<std::string> contents(2500, std::string(1023, 'y'));
    const struct {
        const char* name;
        int fd;
        const char* error;
    } cases[] = {
        {"a full disk", ::open("/dev/full", O_WRONLY | O_CLOEXEC), "No space left on device"},
        // Above the limit of open files no descriptor can be open, so no other thread's is touched.
        {"a closed descriptor",
         [] {
             struct rlimit limit {};
             ::getrlimit(RLIMIT_NOFILE, &limit);
             // Capping the soft limit at 2^20 keeps the int conversion from overflowing when the
             // limit is unlimited; adding 7 puts the number past the limit.
             return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) + 7;
         }(),
         "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        // If /dev/full cannot be opened, open returns -1 and this case stops here.
        ASSERT_GE(c.fd, 0) << c.name;
        logs_.clear();
        Status saved;
        std::thread([&] {
            // The raw descriptor goes straight into BufferedFile, skipping create_file, so the
            // write path alone is tested.
            saved = save_worker(dir_ / "x.log", save_log_data_view::BufferedFile(c.fd), lines_of(contents));
        }).join();
        EXPECT_FALSE(saved) << c.name;
        // message() is read only when the status is a failure.
        if (!saved) {
            EXPECT_EQ(saved.message(), c.error) << c.name;
        }
        EXPECT_EQ(logs_.messages(kTarget),
                  (std::vector<std::string>{"Saving 2500 lines to file " + (dir_ / "x.log").string(),
                                            std::string("Failed to write data: ") + c.error}))
            << c.name << "\n"
            << logs_.all();
    }
}

// A file tab whose lines are also partly in its filtered list, as under a facet filter.
class SaveTabTest : public LogViewTest {};

// One line is copied into the filtered list and the facet filter is turned on. The saved file must
// still equal the whole source file, so the save reads every line, not the filtered list.
TEST_F(SaveTabTest, AFacetFilterDoesNotChangeWhatIsSaved) {
    load();
    {
        // Both guards live in a nested scope, so both locks are released before the save thread
        // reads the lists.
        auto filtered = view()->log_stream->filtered_lines->write();
        auto all = view()->log_stream->lines->read();
        filtered->push_back((*all)[3]);
    }
    svc()->write()->facet_filter_active = true;
    const auto out = path_.string() + ".saved";
    auto thread = SaveLogDataView::save_to(out, view()->log_stream.get(), app_ctx_.toasts.sender(h_.ctx.repainter()));
    ASSERT_TRUE(thread);
    thread->join();
    // A file log keeps each whole line as its content, so the saved file equals the file read.
    const std::string saved = read_all(out), original = read_all(path_);
    EXPECT_EQ(saved.size(), original.size());
    // EXPECT_TRUE reports a mismatch without printing both files' contents.
    EXPECT_TRUE(saved == original);
    std::filesystem::remove(out);
}

// Where a save fails the user is told once, with the path and the reason; a save that works stays silent.
TEST_F(SaveTabTest, AFailedSaveShowsOneErrorToastWithThePathAndTheReason) {
    load();
    const std::filesystem::path plain_file = path_;  // a regular file, so no folder can be under it
    const std::filesystem::path written = path_.string() + ".saved";
    const struct {
        const char* name;
        std::filesystem::path path;
        const char* reason;  // none: the save works
        const char* logged;
    } cases[] = {
        {"a folder that is a file", plain_file / "out.log", "Not a directory", "Failed to write file: Not a directory"},
        {"a folder", plain_file.parent_path(), "Is a directory", "Failed to write file: Is a directory"},
        {"a full disk", "/dev/full", "No space left on device", "Failed to write data: No space left on device"},
        {"a writable file", written, nullptr, "Done saving to file"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so the counts see only that case's messages.
        testing::LogCapture logs;
        app_ctx_.toasts.clear();
        // Any pending repaint request is dropped first, so the later check sees only a request
        // made by this save.
        h_.ctx.repainter().take_request();
        if (auto thread =
                SaveLogDataView::save_to(c.path, view()->log_stream.get(), app_ctx_.toasts.sender(h_.ctx.repainter())))
            thread->join();
        EXPECT_EQ(logs.count(c.logged), 1u) << c.name << "\n" << logs.all();
        EXPECT_EQ(logs.count("Done saving to file"), c.reason ? 0u : 1u) << c.name << "\n" << logs.all();
        EXPECT_EQ(h_.ctx.repainter().take_request(), c.reason != nullptr) << c.name << ": a failure wakes the window";
        // A frame shows the queued toasts, so items() lists what this save sent.
        h_.frame([&](kit::Context& ctx) { app_ctx_.toasts.show(ctx); });
        const auto& toasts = app_ctx_.toasts.items();
        if (!c.reason) {
            EXPECT_TRUE(toasts.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(toasts.size(), 1u) << c.name;
        if (toasts.empty()) continue;
        EXPECT_EQ(toasts.front().kind, kit::ToastKind::Error) << c.name;
        // The text joins the path and the reason, as in "Failed to save the log to /dev/full: No
        // space left on device".
        EXPECT_EQ(toasts.front().text, "Failed to save the log to " + c.path.string() + ": " + c.reason) << c.name;
        EXPECT_TRUE(toasts.front().options.closable) << c.name;
    }
    std::filesystem::remove(written);
}

}  // namespace
}  // namespace trelvan::logview
