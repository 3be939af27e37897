#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/logs/file_log_reader.hpp"
#include "core/logs/line_assembler.hpp"

using namespace trelvan;

namespace {

// A small bound stands for kMaxLineBytes, so the cases stay light; the rest of a cut line runs over
// several fills of the reader's 256 KiB buffer.
constexpr size_t kMax = size_t(64) << 10;

struct Row {
    std::string text;
    bool cut = false;
};

// Every line the reader gives for `text`, up to the end of the file (pending bytes taken as they stand).
std::vector<Row> rows_of(const std::string& text) {
    char tmpl[] = "/tmp/trelvan-lines-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    LineReader reader(fd, kMax);
    std::vector<Row> rows;
    std::string line, error;
    for (;;) {
        const auto status = reader.next(line, error);
        if (status == LineReader::Status::Line) {
            rows.push_back({line, reader.cut()});
            continue;
        }
        if (status == LineReader::Status::Dropped) continue;
        while (reader.take_pending(line)) rows.push_back({line, reader.cut()});
        EXPECT_NE(status, LineReader::Status::Error) << error;
        break;
    }
    ::close(fd);
    std::filesystem::remove(tmpl);
    return rows;
}

}  // namespace

namespace {

struct BoundCase {
    const char* name;
    std::string line;
    const char* end;
    size_t kept;  // bytes of the line that come out
};

std::vector<BoundCase> bound_cases() {
    const std::string e_acute = "\xc3\xa9";
    return {
        {"one byte short", std::string(kMax - 1, 'a'), "\n", kMax - 1},
        {"exactly the bound", std::string(kMax, 'a'), "\n", kMax},
        {"exactly the bound, CR LF", std::string(kMax, 'a'), "\r\n", kMax},
        {"one byte over", std::string(kMax + 1, 'a'), "\n", kMax},
        {"one byte over, CR LF", std::string(kMax + 1, 'a'), "\r\n", kMax},
        {"two bytes over", std::string(kMax + 2, 'a'), "\n", kMax},
        {"ten times the bound", std::string(10 * kMax, 'a'), "\n", kMax},
        {"ten times the bound, CR LF", std::string(10 * kMax, 'a'), "\r\n", kMax},
        {"a character ending at the bound", std::string(kMax - 2, 'a') + e_acute, "\n", kMax},
        {"a character across the bound", std::string(kMax - 1, 'a') + e_acute, "\n", kMax - 1},
        {"a character across the bound, more after", std::string(kMax - 1, 'a') + e_acute + "bbb", "\n", kMax - 1},
        {"the bound at the end of the file", std::string(kMax, 'a'), "", kMax},
        {"one byte over at the end of the file", std::string(kMax + 1, 'a'), "", kMax},
        {"ten times the bound at the end of the file", std::string(10 * kMax, 'a'), "", kMax},
    };
}

std::string text_of(const BoundCase& c) {
    const std::string tail = *c.end ? "next\n" : "";
    return "first\n" + c.line + c.end + tail;
}

void expect_rows(const BoundCase& c, const std::vector<Row>& rows) {
    const bool tail = *c.end;
    ASSERT_EQ(rows.size(), tail ? 3u : 2u);
    EXPECT_EQ(rows[0].text, "first");
    EXPECT_FALSE(rows[0].cut);
    EXPECT_EQ(rows[1].text.size(), c.kept);
    EXPECT_TRUE(rows[1].text == c.line.substr(0, c.kept));
    EXPECT_EQ(rows[1].cut, c.kept < c.line.size());
    if (tail) {
        EXPECT_EQ(rows[2].text, "next");
        EXPECT_FALSE(rows[2].cut);
    }
}

}  // namespace

// Lines at and around the bound: a line that fits is one line however it ends; a longer one is cut at the
// bound between characters and says so, the rest of it up to its line feed is dropped, and the next line is
// whole.
TEST(LineReader, LinesAroundTheBoundAreWholeOrCutThereAndTheNextOneIsWhole) {
    for (const auto& c : bound_cases()) {
        SCOPED_TRACE(c.name);
        expect_rows(c, rows_of(text_of(c)));
    }
}

// The same lines from bytes that come in pieces of any size, as a stream's reply gives them.
TEST(LineAssembler, LinesAroundTheBoundAreWholeOrCutThereAndTheNextOneIsWhole) {
    for (const size_t piece : {size_t(1), size_t(7), size_t(16384), size_t(1) << 30}) {
        for (const auto& c : bound_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            LineAssembler lines(kMax);
            std::vector<Row> rows;
            auto take = [&](std::string& line, bool cut) {
                rows.push_back({std::move(line), cut});
                return true;
            };
            const std::string text = text_of(c);
            for (size_t at = 0; at < text.size(); at += piece)
                ASSERT_TRUE(lines.feed(std::string_view(text).substr(at, piece), take));
            ASSERT_TRUE(lines.finish(take));
            expect_rows(c, rows);
        }
    }
}

// A handler that says no stops the lines at once.
TEST(LineAssembler, AHandlerThatSaysNoStopsTheLines) {
    LineAssembler lines(kMax);
    std::vector<std::string> got;
    EXPECT_FALSE(lines.feed("a\nb\nc\n", [&](std::string& line, bool) {
        got.push_back(line);
        return got.size() < 2;
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

// A source that never sends a line feed (a device like /dev/zero) gives one cut line and then only
// Dropped, a few megabytes a call, so its reader keeps looking at its stop signal and holds no more memory.
TEST(LineReader, AnEndlessLineIsCutOnceAndThenPassedOver) {
    const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LineReader reader(fd, kMax);
    std::string line, error;
    ASSERT_EQ(reader.next(line, error), LineReader::Status::Line);
    EXPECT_EQ(line, std::string(kMax, '\0'));
    EXPECT_TRUE(reader.cut());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(reader.next(line, error), LineReader::Status::Dropped);
        EXPECT_EQ(reader.pending_size(), 0u);
    }
    ::close(fd);
}
