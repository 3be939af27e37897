#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/logs/file_log_reader.hpp"

using namespace trelvan;

namespace {

constexpr size_t kMax = kMaxFileLineBytes;

// Every row the reader gives for `text`, up to the end of the file (pending bytes taken as they stand).
std::vector<std::string> rows_of(const std::string& text) {
    char tmpl[] = "/tmp/trelvan-lines-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    LineReader reader(fd);
    std::vector<std::string> rows;
    std::string line, error;
    for (;;) {
        const auto status = reader.next(line, error);
        if (status == LineReader::Status::Line) {
            rows.push_back(line);
            continue;
        }
        while (reader.take_pending(line)) rows.push_back(line);
        EXPECT_NE(status, LineReader::Status::Error) << error;
        break;
    }
    ::close(fd);
    std::filesystem::remove(tmpl);
    return rows;
}

}  // namespace

// Lines at and around the row limit: a line that fits is one row however it ends, a longer one is cut
// between characters into rows that fit, and no empty row comes of the line feed after a cut.
TEST(LineReader, LinesAroundTheRowLimitGiveTheirRowsAndNoEmptyOne) {
    const std::string e_acute = "\xc3\xa9";
    const struct {
        const char* name;
        std::string line;
        const char* end;
        std::vector<size_t> rows;  // sizes of the rows the line gives
    } cases[] = {
        {"one byte short", std::string(kMax - 1, 'a'), "\n", {kMax - 1}},
        {"exactly the limit", std::string(kMax, 'a'), "\n", {kMax}},
        {"exactly the limit, CR LF", std::string(kMax, 'a'), "\r\n", {kMax}},
        {"one byte over", std::string(kMax + 1, 'a'), "\n", {kMax, 1}},
        {"one byte over, CR LF", std::string(kMax + 1, 'a'), "\r\n", {kMax, 1}},
        {"twice the limit", std::string(2 * kMax, 'a'), "\n", {kMax, kMax}},
        {"twice the limit, CR LF", std::string(2 * kMax, 'a'), "\r\n", {kMax, kMax}},
        {"a character ending at the limit", std::string(kMax - 2, 'a') + e_acute, "\n", {kMax}},
        {"a character ending at the limit, CR LF", std::string(kMax - 2, 'a') + e_acute, "\r\n", {kMax}},
        {"a character across the limit", std::string(kMax - 1, 'a') + e_acute, "\n", {kMax - 1, 2}},
        {"a character across the limit, CR LF", std::string(kMax - 1, 'a') + e_acute, "\r\n", {kMax - 1, 2}},
        {"the limit at the end of the file", std::string(kMax, 'a'), "", {kMax}},
        {"one byte over at the end of the file", std::string(kMax + 1, 'a'), "", {kMax, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tail = *c.end ? "next\n" : "";
        const auto rows = rows_of("first\n" + c.line + c.end + tail);
        ASSERT_EQ(rows.size(), 1 + c.rows.size() + (tail.empty() ? 0 : 1));
        EXPECT_EQ(rows.front(), "first");
        std::string joined;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(rows[1 + i].size(), c.rows[i]) << "row " << i;
            joined += rows[1 + i];
        }
        EXPECT_TRUE(joined == c.line);
        if (!tail.empty()) {
            EXPECT_EQ(rows.back(), "next");
        }
    }
}
