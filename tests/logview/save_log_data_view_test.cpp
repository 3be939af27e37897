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

constexpr const char* kTarget = "trelvan::save_log_data_view";

SharedLines lines_of(const std::vector<std::string>& contents) {
    auto lines = std::make_shared<RwLock<LogList>>();
    auto list = lines->write();
    for (const std::string& c : contents)
        list->push_back(
            LogData::create(LogData::Init{std::nullopt, c, Uuid::new_v4(), file_line_source(), {}, std::nullopt}));
    return lines;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        std::thread(save_worker, path, std::move(*file), std::move(lines)).join();
    }

    std::filesystem::path dir_;
    testing::LogCapture logs_;
};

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
        EXPECT_EQ(logs_.messages(kTarget), (std::vector<std::string>{"Saving " + std::to_string(c.contents.size()) +
                                                                         " lines to file " + path.string(),
                                                                     "Done saving to file"}))
            << c.name;
    }
}

TEST_F(SaveTest, AnExistingFileIsReplaced) {
    const auto path = dir_ / "out.log";
    std::ofstream(path) << "an older and much longer text\n";
    save(path, lines_of({"new"}));
    EXPECT_EQ(read_all(path), "new\n");
}

TEST_F(SaveTest, AFileThatCannotBeCreatedIsLoggedAndStartsNoThread) {
    EXPECT_FALSE(SaveLogDataView::save_to(dir_ / "missing" / "out.log", nullptr));
    EXPECT_FALSE(save_log_data_view::create_file(dir_));
    EXPECT_EQ(logs_.messages(kTarget), (std::vector<std::string>{"Failed to write file: No such file or directory",
                                                                 "Failed to write file: Is a directory"}));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(SaveTest, WithoutAStreamTheFileStaysEmpty) {
    const auto path = dir_ / "out.log";
    EXPECT_FALSE(SaveLogDataView::save_to(path, nullptr));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(SaveTest, EveryFailedWriteIsLoggedAndTheSaveStillEnds) {
    // About 2.5 buffers: two full write-outs and the last one fail.
    std::vector<std::string> contents(2500, std::string(1023, 'y'));
    const struct {
        const char* name;
        int fd;
        const char* error;
    } cases[] = {
        {"a full disk", ::open("/dev/full", O_WRONLY | O_CLOEXEC), "Failed to write data: No space left on device"},
        // Above the limit of open files no descriptor can be open, so no other thread's is touched.
        {"a closed descriptor",
         [] {
             struct rlimit limit {};
             ::getrlimit(RLIMIT_NOFILE, &limit);
             return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) + 7;
         }(),
         "Failed to write data: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.fd, 0) << c.name;
        logs_.clear();
        std::thread(save_worker, dir_ / "x.log", save_log_data_view::BufferedFile(c.fd), lines_of(contents)).join();
        const auto messages = logs_.messages(kTarget);
        ASSERT_GE(messages.size(), 5u) << c.name << "\n" << logs_.all();
        EXPECT_EQ(logs_.count(c.error), messages.size() - 2) << c.name << "\n" << logs_.all();
        EXPECT_GE(logs_.count(c.error), 3u) << c.name;
        EXPECT_EQ(messages.front(), "Saving 2500 lines to file " + (dir_ / "x.log").string()) << c.name;
        EXPECT_EQ(logs_.count("Done saving to file"), 1u) << c.name;
    }
}

// A file tab whose lines are also partly in its filtered list, as under a facet filter.
class SaveTabTest : public LogViewTest {};

TEST_F(SaveTabTest, AFacetFilterDoesNotChangeWhatIsSaved) {
    load();
    {
        auto filtered = view()->log_stream->filtered_lines->write();
        auto all = view()->log_stream->lines->read();
        filtered->push_back((*all)[3]);
    }
    svc()->write()->facet_filter_active = true;
    const auto out = path_.string() + ".saved";
    auto thread = SaveLogDataView::save_to(out, view()->log_stream.get());
    ASSERT_TRUE(thread);
    thread->join();
    // A file log keeps each whole line as its content, so the saved file equals the file read.
    const std::string saved = read_all(out), original = read_all(path_);
    EXPECT_EQ(saved.size(), original.size());
    EXPECT_TRUE(saved == original);
    std::filesystem::remove(out);
}

}  // namespace
}  // namespace trelvan::logview
