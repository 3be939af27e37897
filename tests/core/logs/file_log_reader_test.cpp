#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/file_log_reader.hpp"
#include "core/logs/record_slabs.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

using namespace trelvan;
using namespace std::chrono_literals;
using trelvan::testing::LogCapture;

namespace {

using trelvan::testing::wait_until;

}  // namespace

// A temp file followed by the reader on a thread of its own, sending on a real worker channel.
class FileReader : public ::testing::Test {
protected:
    FileReader() { std::tie(tx_, rx_) = worker_channel(); }

    void SetUp() override {
        LogCapture::instance().clear();
        char tmpl[] = "/tmp/trelvan-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ / "app.log";
    }
    void TearDown() override {
        stop();
        std::filesystem::remove_all(dir_);
    }

    void write(std::string_view text) {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << text;
    }
    void start() {
        thread_ = std::thread(
            [this, rx = stop_.subscribe()]() mutable { run_file_reader(path_, std::move(rx), tx_, status_); });
    }
    void stop() {
        (void)stop_.raise();
        if (thread_.joinable()) thread_.join();
    }
    // A new reader on the file written anew with `text`, once it has read what is there.
    void follow_anew(std::string_view text, const std::vector<std::string>& first_lines) {
        got_.clear();
        stop_ = StopSignal();
        std::filesystem::remove(path_);
        write(text);
        start();
        EXPECT_EQ(lines(first_lines.size()), first_lines);
        let_reader_reach_the_end();
    }

    // Waits for `n` lines in all.
    std::vector<std::string> lines(size_t n) {
        wait_until([&] {
            take();
            return got_.size() >= n;
        });
        return got_;
    }
    // Gives the reader time to find the end of the file and start its pause there.
    static void let_reader_reach_the_end() { std::this_thread::sleep_for(300ms); }
    // What arrived once the reader has polled the end of the file at least once more.
    std::vector<std::string> settled() {
        std::this_thread::sleep_for(700ms);
        take();
        return got_;
    }
    void take() {
        std::vector<WorkerMsg> chunk;
        rx_.try_recv_chunk(chunk, 100000);
        for (auto& msg : chunk) {
            auto& batch = std::get<worker_msg::LogLines>(msg).batch;
            EXPECT_FALSE(batch.empty());
            EXPECT_TRUE(batch.source->pod.empty());
            EXPECT_TRUE(batch.source->container.empty());
            for (size_t i = 0; i < batch.size(); ++i) got_.push_back(std::string(batch.line(i)));
        }
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const auto& r : LogCapture::instance().records())
            if (r.level >= spdlog::level::warn) out.push_back(r.message);
        return out;
    }

    using Lines = std::vector<std::string>;
    std::filesystem::path dir_, path_;
    StopSignal stop_;
    WorkerSender tx_;
    WorkerReceiver rx_;
    std::thread thread_;
    std::vector<std::string> got_;
    SharedStreamStatus status_ = std::make_shared<StreamStatus>();

    std::vector<StreamStatus::Failure> failures() const { return status_->snapshot().failures; }
};

TEST_F(FileReader, LastLineWithoutLineFeedIsALine) {
    write("a\nb\nc");
    start();
    EXPECT_EQ(lines(3), (Lines{"a", "b", "c"}));
    let_reader_reach_the_end();
    write("\nd\n");  // ends c; the empty rest is dropped
    EXPECT_EQ(lines(4), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(settled(), (Lines{"a", "b", "c", "d"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(FileReader, LineTerminatorsAreRemoved) {
    write("x\r\ny\r\nin\rside\r\n\r\nlast\r");
    start();
    EXPECT_EQ(lines(5), (Lines{"x", "y", "in\rside", "", "last\r"}));
}

TEST_F(FileReader, EmptyLinesBeforeTheEndAreDelivered) {
    write("a\n\n\nb\n");
    start();
    EXPECT_EQ(lines(4), (Lines{"a", "", "", "b"}));
    EXPECT_EQ(settled(), (Lines{"a", "", "", "b"}));
}

TEST_F(FileReader, PartlyWrittenLineIsDeliveredAfterAPauseAndItsEmptyRestDropped) {
    write("");
    start();
    write("abc");
    std::this_thread::sleep_for(1200ms);
    take();
    EXPECT_TRUE(got_.empty());  // still waiting for its line feed
    EXPECT_EQ(lines(1), (Lines{"abc"}));
    let_reader_reach_the_end();
    write("\n");
    write("next\n");
    EXPECT_EQ(lines(2), (Lines{"abc", "next"}));
    EXPECT_EQ(settled(), (Lines{"abc", "next"}));
}

TEST_F(FileReader, BlankLineAfterALineFinishedWithinTheWaitIsKept) {
    write("first\n");
    start();
    EXPECT_EQ(lines(1), (Lines{"first"}));
    let_reader_reach_the_end();
    write("abc");
    std::this_thread::sleep_for(700ms);  // the reader holds abc at the end of the file
    write("\n\nxyz\n");
    EXPECT_EQ(lines(4), (Lines{"first", "abc", "", "xyz"}));
    EXPECT_EQ(settled(), (Lines{"first", "abc", "", "xyz"}));
}

// Appended in steps to a followed file, blank lines are rows just as in a fresh read of the whole file.
TEST_F(FileReader, BlankLinesAppendedWhileFollowingAreKept) {
    const struct {
        const char* name;
        std::vector<std::string> appends;
    } cases[] = {
        {"lines around blank lines", {"first\n\nthird\n", "fourth\n\n\nseventh\n"}},
        {"a blank line last", {"x\n\n", "y\n"}},
        {"only blank lines", {"\n", "\n\n"}},
        {"a line finished within the wait", {"abc", "\n\nnext\n"}},
        {"blank lines ending in a carriage return", {"a\r\n\r\n", "\r\nb\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole = "start\n";
        follow_anew(whole, {"start"});
        for (const auto& text : c.appends) {
            write(text);
            whole += text;
            let_reader_reach_the_end();
        }
        Lines fresh;
        for (size_t from = 0, nl; (nl = whole.find('\n', from)) != std::string::npos; from = nl + 1) {
            fresh.push_back(whole.substr(from, nl - from));
            if (fresh.back().ends_with('\r')) fresh.back().pop_back();
        }
        EXPECT_EQ(lines(fresh.size()), fresh);
        EXPECT_EQ(settled(), fresh);
        stop();
    }
}

TEST_F(FileReader, LongLinesCrossTheReadBuffer) {
    const std::string crlf_at_edge(8191, 'x');               // its CR ends the first buffer, the LF starts the next
    const std::string split_char = std::string(8191, 'y') + "\xc3\xa9" + "z";  // a two-byte character across it
    write(crlf_at_edge + "\r\n" + split_char + "\n" + std::string(20000, 'w') + "\n");
    start();
    auto got = lines(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], crlf_at_edge);
    EXPECT_EQ(got[1], split_char);
    EXPECT_EQ(got[2], std::string(20000, 'w'));
}

TEST_F(FileReader, InvalidUtf8IsRepairedAndDelivered) {
    write("ok\xff\xfe bad\nfine\n");
    start();
    EXPECT_EQ(lines(2), (Lines{"ok\xef\xbf\xbd\xef\xbf\xbd bad", "fine"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(FileReader, MissingFileEndsSilently) {
    path_ = dir_ / "missing.log";
    start();
    thread_.join();
    take();
    EXPECT_TRUE(got_.empty());
    EXPECT_EQ(LogCapture::instance().messages("trelvan::kube_svc"), (Lines{"Starting file stream"}));
}

TEST_F(FileReader, ReadErrorsAreLoggedAndRetried) {
    path_ = dir_;  // opens, but every read fails
    start();
    ASSERT_TRUE(wait_until([&] {
        size_t failures = 0;
        for (const auto& r : LogCapture::instance().records())
            if (r.message.starts_with("Failed to read file: ")) {
                EXPECT_EQ(r.target, "trelvan::kube_svc");
                EXPECT_EQ(r.level, spdlog::level::err);
                EXPECT_GT(r.message.size(), std::string("Failed to read file: ").size());
                ++failures;
            }
        return failures >= 2;
    }));
    stop();
    take();
    EXPECT_TRUE(got_.empty());
    EXPECT_EQ(LogCapture::instance().count("Closing file stream"), 1u);
}

TEST_F(FileReader, StopWhileWaitingAtTheEndEndsPromptly) {
    write("only\n");
    start();
    EXPECT_EQ(lines(1), (Lines{"only"}));
    std::this_thread::sleep_for(100ms);
    const auto raised_at = std::chrono::steady_clock::now();
    (void)stop_.raise();
    thread_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - raised_at, 1500ms);
    EXPECT_EQ(LogCapture::instance().messages("trelvan::kube_svc"), (Lines{"Starting file stream", "Closing file stream"}));
}

TEST_F(FileReader, ClosedChannelIsLoggedPerLineAndReadingGoesOn) {
    write("a\nb\n");
    rx_.close();
    start();
    ASSERT_TRUE(wait_until([&] { return LogCapture::instance().count("Could not send data: sending on a closed channel") == 2; }));
    write("c\n");
    ASSERT_TRUE(wait_until([&] { return LogCapture::instance().count("Could not send data: sending on a closed channel") == 3; }));
    EXPECT_TRUE(thread_.joinable());
    stop();
    EXPECT_EQ(LogCapture::instance().count("Closing file stream"), 1u);
    for (const auto& r : LogCapture::instance().records())
        if (r.message.starts_with("Could not send data")) {
            EXPECT_EQ(r.target, "trelvan::kube_svc");
            EXPECT_EQ(r.level, spdlog::level::err);
        }
}

TEST(FileLogStream, FollowsAFileIntoTheLogUntilClosed) {
    LogCapture::instance().clear();
    char tmpl[] = "/tmp/trelvan-stream-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    {
        std::ofstream(dir / "app.log") << "2024-05-01T10:00:02.000000000Z second\n2024-05-01T10:00:01.000000000Z first\n";
    }
    {
        KubeSvc kube(2);
        auto stream = open_file_log_stream(kube, {}, nullptr, dir / "app.log");
        const SharedLines lines = stream->lines;
        ASSERT_TRUE(wait_until([&] { return lines->read()->size() == 2; }));
        { std::ofstream(dir / "app.log", std::ios::app) << "tail line\n"; }
        ASSERT_TRUE(wait_until([&] { return lines->read()->size() == 3; }));
        {
            auto list = lines->read();
            EXPECT_EQ((*list)[0]->content(), "first");
            // The appended line takes over the timestamp of the line read last.
            EXPECT_EQ((*list)[1]->content(), "tail line");
            EXPECT_EQ((*list)[2]->content(), "second");
        }
        stream.reset();
        EXPECT_TRUE(LogCapture::instance().wait_for("Closing file stream", 5s));
        EXPECT_TRUE(LogCapture::instance().wait_for("Closing stream", 5s));
        EXPECT_TRUE(kube.runtime().wait_idle(5000ms));
    }
    for (const auto& r : LogCapture::instance().records()) EXPECT_LT(r.level, spdlog::level::warn) << r.message;

    // A file that cannot be opened leaves nobody to stop.
    LogCapture::instance().clear();
    {
        KubeSvc kube(2);
        auto stream = open_file_log_stream(kube, {}, nullptr, dir / "missing.log");
        ASSERT_TRUE(wait_until([&] { return kube.runtime().blocking_count() == 1; }));  // only the worker is left
        stream.reset();
        EXPECT_TRUE(LogCapture::instance().wait_for("Closing stream", 5s));
        EXPECT_TRUE(kube.runtime().wait_idle(5000ms));
    }
    EXPECT_EQ(LogCapture::instance().count("Failed to stop log stream: channel closed"), 1u);
    EXPECT_EQ(LogCapture::instance().count("Closing file stream"), 0u);
    std::filesystem::remove_all(dir);
}

// Paths that cannot be opened or read: the reason shows under the path; an open failure ends the reader, a read
// failure is retried.
TEST_F(FileReader, UnreadablePathsAreReportedUnderTheirPath) {
    write("x\n");
    struct Case {
        std::filesystem::path path;
        std::string reason;
        bool ends;
    };
    std::vector<Case> cases = {
        {dir_ / "missing.log", std::strerror(ENOENT), true},
        {dir_ / "app.log" / "inside", std::strerror(ENOTDIR), true},
        {dir_, std::strerror(EISDIR), false},
        {"/proc/self/mem", std::strerror(EIO), false},  // opens, but its first page cannot be read
    };
    if (::geteuid() != 0) {
        std::ofstream(dir_ / "secret.log") << "hidden\n";
        std::filesystem::permissions(dir_ / "secret.log", std::filesystem::perms::none);
        cases.push_back({dir_ / "secret.log", std::strerror(EACCES), true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        status_ = std::make_shared<StreamStatus>();
        stop_ = StopSignal();
        path_ = c.path;
        start();
        ASSERT_TRUE(wait_until([&] { return !failures().empty(); }));
        EXPECT_EQ(failures(), (std::vector<StreamStatus::Failure>{{c.path.string(), c.reason}}));
        if (c.ends) thread_.join();
        stop();
        take();
        EXPECT_TRUE(got_.empty());
    }
}

TEST_F(FileReader, AnEmptyFileSaysSoUntilItsFirstLine) {
    write("");
    start();
    const std::vector<StreamStatus::Failure> empty{{path_.string(), "the file is empty and is being followed", true}};
    ASSERT_TRUE(wait_until([&] { return failures() == empty; }));
    write("first\n");
    EXPECT_EQ(lines(1), (Lines{"first"}));
    EXPECT_TRUE(wait_until([&] { return failures().empty(); }));
    // Emptied again, it still has lines in its tab.
    std::filesystem::resize_file(path_, 0);
    let_reader_reach_the_end();
    EXPECT_TRUE(settled() == (Lines{"first"}));
    EXPECT_TRUE(failures().empty());
}

TEST_F(FileReader, TruncatedFileIsReadAgainFromItsStart) {
    // The reader may look while the file is shorter than before, or only once the writer has taken it past
    // its old end (or to the same size) again.
    const struct {
        const char* name;
        int new_lines;
        int pause_after;
    } cases[] = {{"seen shrunk", 150, 20}, {"grown past its old end unseen", 600, -1}, {"same size unseen", 300, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got_.clear();
        stop_ = StopSignal();
        std::filesystem::remove(path_);
        std::string old;
        for (int i = 0; i < 300; ++i) old += "old line " + std::to_string(i + 1000) + "\n";
        write(old);
        start();
        ASSERT_EQ(lines(300).size(), 300u);
        let_reader_reach_the_end();
        std::filesystem::resize_file(path_, 0);  // copied away and truncated in place
        Lines expected = got_;
        std::string fresh;
        for (int i = 0; i < c.new_lines; ++i) {
            const std::string line = "new line " + std::to_string(i + 1000);
            fresh += line + "\n";
            expected.push_back(line);
            if (i == c.pause_after) {
                write(fresh);
                fresh.clear();
                std::this_thread::sleep_for(700ms);  // the reader sees the file shrunk in between
            }
        }
        write(fresh);
        EXPECT_EQ(lines(expected.size()), expected);
        EXPECT_EQ(settled(), expected);
        EXPECT_TRUE(failures().empty());
        stop();
    }
}

// Copied away and truncated while lines written after the point read were still unread: those lines are read
// from the copy beside the file, told from other files by its bytes at that point, not by its name or age;
// then the truncated file from its start. The reader may see the file shrunk or only grown past its old end.
TEST_F(FileReader, LinesOnlyInTheRotatedCopyAreReadFromIt) {
    const struct {
        const char* copy;
        int new_lines;
    } cases[] = {{"app.log.1", 50}, {"app.log-20261216", 50}, {"app.log.1", 600}};
    auto numbered = [](const char* what, int n, Lines& into) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            into.push_back(std::string(what) + " line " + std::to_string(i + 1000));
            text += into.back() + "\n";
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.copy) + ", " + std::to_string(c.new_lines) + " new lines");
        got_.clear();
        stop_ = StopSignal();
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(entry.path());
        Lines expected, older;
        const std::string old = numbered("old", 300, expected);
        write(old);
        start();
        ASSERT_EQ(lines(300).size(), 300u);
        let_reader_reach_the_end();
        // An older copy, the newest file on disk, with other bytes at the point read.
        std::ofstream(dir_ / "app.log.2") << numbered("older", 400, older);
        std::filesystem::last_write_time(dir_ / "app.log.2",
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        const std::string unseen = numbered("unseen", 100, expected);
        std::ofstream(dir_ / c.copy) << old << unseen;
        std::filesystem::resize_file(path_, 0);
        write(numbered("new", c.new_lines, expected));
        EXPECT_EQ(lines(expected.size()), expected);
        EXPECT_EQ(settled(), expected);
        stop();
    }
}

TEST_F(FileReader, FileReplacedUnderItsPathIsReopened) {
    for (bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed away" : "deleted");
        follow_anew("a\nb\n", {"a", "b"});
        if (renamed) {
            std::filesystem::rename(path_, dir_ / "app.log.1");
            // The writer still had the old file open for one more line.
            std::ofstream(dir_ / "app.log.1", std::ios::app) << "c\n";
        } else {
            std::filesystem::remove(path_);
            std::this_thread::sleep_for(600ms);  // the reader polls while no file has the name
        }
        write("new 1\nnew 2\n");
        const Lines expected = renamed ? Lines{"a", "b", "c", "new 1", "new 2"} : Lines{"a", "b", "new 1", "new 2"};
        EXPECT_EQ(lines(expected.size()), expected);
        write("new 3\n");
        EXPECT_EQ(lines(expected.size() + 1).back(), "new 3");
        EXPECT_EQ(settled().size(), expected.size() + 1);
        stop();
    }
}

// Renamed away and created again under its name before the writer lets go of the old file: what the writer still
// appends to the old file is read before the new file, also when the old file's time stamp is off.
TEST_F(FileReader, RenamedFileIsReadUntilTheWriterLetsGo) {
    for (bool stamp_ahead : {false, true}) {
        SCOPED_TRACE(stamp_ahead ? "time stamp ahead" : "time stamp right");
        follow_anew("a\nb\n", {"a", "b"});
        std::filesystem::rename(path_, dir_ / "app.log.1");
        write("new 1\n");
        for (const char* text : {"c\n", "d\n"}) {
            std::this_thread::sleep_for(100ms);
            std::ofstream(dir_ / "app.log.1", std::ios::app) << text;
        }
        if (stamp_ahead)
            std::filesystem::last_write_time(dir_ / "app.log.1",
                                             std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        write("new 2\n");
        EXPECT_EQ(lines(6), (Lines{"a", "b", "c", "d", "new 1", "new 2"}));
        EXPECT_EQ(settled(), (Lines{"a", "b", "c", "d", "new 1", "new 2"}));
        stop();
    }
}

TEST_F(FileReader, LineFinishedWithinTheWaitIsOneLine) {
    write("first\n");
    start();
    EXPECT_EQ(lines(1), (Lines{"first"}));
    write("2024 start of a line");
    std::this_thread::sleep_for(1000ms);
    write(" CONTINUED\n");
    EXPECT_EQ(lines(2), (Lines{"first", "2024 start of a line CONTINUED"}));
    EXPECT_EQ(settled(), (Lines{"first", "2024 start of a line CONTINUED"}));
}

// A line of 40 MB is one line, whole, with a word across each 16 MiB; only past 256 MiB is a line cut.
TEST_F(FileReader, ALineOfFortyMegabytesIsOneWholeLine) {
    static_assert(kMaxLineBytes >= size_t(256) << 20);
    std::string text = "2024 start ";
    for (size_t at : {size_t(16) << 20, size_t(32) << 20}) {
        text.resize(at - 3, 'a');
        text += "needle";
    }
    text.resize(40'000'000, 'b');
    text += "\xc3\xa9 tail";
    write(text + "\nnext\n");
    start();
    auto got = lines(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), text.size());
    EXPECT_TRUE(got[0] == text);
    EXPECT_EQ(got[1], "next");
}

// Past the memory limit of all logs' records the reader reads nothing more and says why on the stream
// status; once there is room again it reads on from where it stopped.
TEST_F(FileReader, ReadingStopsAtTheMemoryLimitAndGoesOnOnceThereIsRoom) {
    write("a\nb\n");
    void* held = record_slabs::allocate_large(64);  // some other log's line
    record_slabs::set_limit(1);
    start();
    ASSERT_TRUE(wait_until([&] { return !failures().empty(); }));
    EXPECT_TRUE(failures()[0].reason.starts_with("reading stopped")) << failures()[0].reason;
    EXPECT_FALSE(failures()[0].waiting);
    EXPECT_TRUE(settled().empty());

    record_slabs::release_large(held);
    record_slabs::set_limit(0);
    EXPECT_EQ(lines(2), (Lines{"a", "b"}));
    EXPECT_TRUE(wait_until([&] { return failures().empty(); }));
}

// A named pipe: the reader waits neither for a writer to open it nor for an idle writer's data, ends at the
// stop signal and lets go of its descriptor.
TEST_F(FileReader, NamedPipeReaderEndsAtTheStopSignal) {
    for (bool with_writer : {false, true}) {
        SCOPED_TRACE(with_writer ? "idle writer" : "no writer");
        LogCapture::instance().clear();
        got_.clear();
        stop_ = StopSignal();
        path_ = dir_ / (with_writer ? "with-writer.pipe" : "no-writer.pipe");
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        std::atomic<bool> done{false};
        thread_ = std::thread([this, &done, rx = stop_.subscribe()]() mutable {
            run_file_reader(path_, std::move(rx), tx_, status_);
            done = true;
        });
        int writer = -1;
        if (with_writer) {
            writer = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader's end
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "a\nb\n", 4), 4);
            EXPECT_EQ(lines(2), (Lines{"a", "b"}));
        }
        let_reader_reach_the_end();
        (void)stop_.raise();
        const bool ended = wait_until([&] { return done.load(); }, 5000ms);
        EXPECT_TRUE(ended);
        if (!ended) {
            // Free a reader stuck in open or read, so the test can go on.
            if (writer < 0) writer = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (writer >= 0) ::close(writer);
        thread_.join();
        EXPECT_EQ(LogCapture::instance().count("Closing file stream"), 1u);
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            EXPECT_NE(std::filesystem::read_symlink(entry.path(), ec), path_);
        }
    }
}
