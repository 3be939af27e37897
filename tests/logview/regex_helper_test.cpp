/*
 * Checks generate_column_regex, which turns sample log lines into one regular expression with a
 * named group per column, and also checks the preset table and the split_whitespace helper. The
 * first test compares the produced expression text and facet infos with strings built from the
 * pieces below. Later tests compile the result with Regex::must, then check that it matches its
 * own sample and that a chosen group captures the expected span. The helper g and the k-constants
 * have to agree with the generator's patterns character for character, because the expected
 * strings are built from them.
 */
#include "logview/regex_helper.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace trelvan::logview::regex_helper {
namespace {

// Wraps a pattern in a named capture group: g("Date", "x") yields (?<Date>x), the form the
// generated expression uses for each column.
std::string g(const std::string& name, const std::string& pattern) {
    return "(?<" + name + ">" + pattern + ")";
}
const std::string kDate = R"(\d{4}-\d{2}-\d{2}\S*)";
const std::string kDateSlash = R"(\d{2}/\d{2}/\d{4}\S*)";
const std::string kTime = R"(\d{2}:\d{2}:\d{2}\S*)";
// The inline flag is part of the expected text, because the first test compares expressions as
// strings, not by what they match.
const std::string kLevel = R"((?i)INFO|WARN|ERROR|DEBUG|TRACE)";
const std::string kMethod = R"(GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)";
// The pattern is greedy, so within one line it spans from the first "[" to the last "]".
const std::string kBrackets = R"(\[.*\])";
const std::string kString = R"(\w+\S*)";
const std::string kNumber = R"(\d+)";
const std::string kSep = R"(\s+)";
// Every expected expression ends in this group, and for a blank sample it is the whole expression.
const std::string kMessage = g("Message", ".*");
// The separator before the message is optional, so a line of no more words than groups matches too.
const std::string kRest = R"(\s*)" + kMessage;

// One expected outcome: the exact expression text and the facet infos produced for a single-line
// sample.
struct Case {
    const char* sample;
    std::string regex;
    std::vector<RegexInfo> infos;
};

TEST(GenerateColumnRegex, OneGroupPerKindOfTheFirstFiveWords) {
    // Columns are named after their preset kind, and a kind used again gets a counter suffix
    // (String, String2, String3). Only the Level and HttpMethod columns produce infos. In the
    // first sample, the five columns end at "GET", and the rest of the line goes to Message.
    const Case cases[] = {
        {"2024-01-01 10:11:12 INFO [main thread] GET /index.html 42 done",
         g("Date", kDate) + kSep + g("Time", kTime) + kSep + g("Level", kLevel) + kSep + g("Brackets", kBrackets) +
             kSep + g("HttpMethod", kMethod) + kRest,
         {{"Level", true, true}, {"HttpMethod", true, true}}},
        {"a b c", g("String", kString) + kSep + g("String2", kString) + kSep + g("String3", kString) + kRest, {}},
        // The presets match anywhere in a word.
        {"information", g("Level", kLevel) + kRest, {{"Level", true, true}}},
        {"GETTER", g("HttpMethod", kMethod) + kRest, {{"HttpMethod", true, true}}},
        {"10:11:12", g("Time", kTime) + kRest, {}},
        {"2024-01-01T10:11:12Z", g("Date", kDate) + kRest, {}},
        {"alpha 42", g("String", kString) + kSep + g("Number", kNumber) + kRest, {}},
        {"", kMessage, {}},
        {" \t ", kMessage, {}},
        {"2024-01-01 01/02/2024 2024-03-03",
         g("Date", kDate) + kSep + g("Date2", kDateSlash) + kSep + g("Date3", kDate) + kRest,
         {}},
        // From the first "[" to the last "]" the line is one word.
        {"[a b] x [c d] tail", g("Brackets", kBrackets) + kSep + g("String", kString) + kRest, {}},
        // Only the first five words count; a no-break space separates too.
        {"one two three four\u00a0five six seven",
         g("String", kString) + kSep + g("String2", kString) + kSep + g("String3", kString) + kSep +
             g("String4", kString) + kSep + g("String5", kString) + kRest,
         {}},
    };
    // Each sample is passed as a one-element list, so no vote between lines decides any column.
    for (const Case& c : cases) {
        auto generated = generate_column_regex({c.sample});
        ASSERT_TRUE(generated.ok()) << c.sample;
        EXPECT_EQ(generated.value().regex, c.regex) << c.sample;
        EXPECT_EQ(generated.value().infos, c.infos) << c.sample;
    }
}

TEST(GenerateColumnRegex, TheResultMatchesTheLineItCameFrom) {
    struct RealLine {
        const char* kind;
        const char* sample;
        const char* group;     // a group whose capture is checked
        const char* captured;  // what it captures
    };
    // The bracketed line shows the greedy rule: its three bracket pairs form one Brackets capture,
    // ending at the last "]". In the JSON and Java lines, Message starts at the sixth word, after
    // five columns.
    const RealLine lines[] = {
        {"key=value", R"(ts=2026-12-16T12:00:00Z level=info msg="server started" port=8080 pid=42)", "Date",
         "2026-12-16T12:00:00Z"},
        {"key=value, level first", R"(level=warn ts=2026-12-16T12:00:00Z caller=main.go:42 msg="slow request" ms=912)",
         "Level", "warn"},
        {"JSON", R"({"time": "2026-12-16T12:00:00Z", "level": "INFO", "msg": "request done", "status": 200})",
         "Message", R"("request done", "status": 200})"},
        {"nginx access", R"(192.168.1.10 - - [16/Dec/2026:12:00:00 +0000] "GET /index.html HTTP/1.1" 200 612 "-" "curl/8.5.0")",
         "Brackets", "[16/Dec/2026:12:00:00 +0000]"},
        {"bracketed", "[2026-12-16 12:00:00,123] [INFO] [main] com.example.App - Started in 2.3 s", "Brackets",
         "[2026-12-16 12:00:00,123] [INFO] [main]"},
        {"Java stack", R"(Exception in thread "main" java.lang.IllegalStateException: queue is full)", "Message",
         "queue is full"},
    };
    for (const RealLine& line : lines) {
        auto generated = generate_column_regex({line.sample});
        ASSERT_TRUE(generated.ok()) << line.kind;
        const Regex regex = Regex::must(generated.value().regex);
        const auto groups = regex.captures(line.sample);
        // A miss is recorded and the loop goes on, so one failing format does not hide the results
        // of the others.
        if (!groups) {
            ADD_FAILURE() << line.kind << ": " << generated.value().regex << " misses its sample";
            continue;
        }
        const auto& names = regex.group_names();
        const auto at = std::find(names.begin(), names.end(), line.group);
        ASSERT_NE(at, names.end()) << line.kind << ": " << generated.value().regex;
        // The position of the name in group_names selects the matching entry of group_indices,
        // which indexes the capture spans.
        const auto& span = (*groups)[regex.group_indices()[at - names.begin()]];
        ASSERT_TRUE(span.has_value()) << line.kind;
        // The span's start and end are used as byte offsets into the sample.
        EXPECT_EQ(std::string(line.sample).substr(span->start, span->end - span->start), line.captured) << line.kind;
    }
}

TEST(GenerateColumnRegex, ALineOfFiveWordsOrFewerMatchesItsExpression) {
    // A null message skips the content check. An empty string expects Message to capture nothing,
    // because the five or fewer words used up the line and the leading \s* took any trailing
    // blanks.
    const struct {
        const char* kind;
        const char* sample;
        const char* message;  // what the message group captures, when checked
    } lines[] = {
        {"JSON", R"({"level":"info","msg":"started","port":8080})", nullptr},
        {"Java stack frame", "\tat com.example.Queue.offer(Queue.java:185)", ""},
        {"short klog", "I1216 12:00:00.000000       1 main.go:42] started", ""},
        {"three letters", "a b c", ""},
        {"one word and blanks", "  word  ", ""},
        {"blank", "", ""},
        {"six words", "one two three four five six", "six"},
    };
    for (const auto& line : lines) {
        auto generated = generate_column_regex({line.sample});
        ASSERT_TRUE(generated.ok()) << line.kind;
        const Regex regex = Regex::must(generated.value().regex);
        const auto groups = regex.captures(line.sample);
        ASSERT_TRUE(groups) << line.kind << ": " << generated.value().regex << " misses its sample";
        const auto& names = regex.group_names();
        const auto at = std::find(names.begin(), names.end(), "Message");
        ASSERT_NE(at, names.end()) << line.kind;
        const auto& span = (*groups)[regex.group_indices()[at - names.begin()]];
        // The Message group has to take part in the match even when the line has no words at all.
        ASSERT_TRUE(span) << line.kind;
        if (line.message) {
            EXPECT_EQ(std::string(line.sample).substr(span->start, span->end - span->start), line.message)
                << line.kind;
        }
    }
}

// For each position, the kind seen most often across all samples decides the column. Position one
// sees Number twice and HttpMethod once, so Number wins; position two is a String in every sample.
TEST(GenerateColumnRegex, TheMostFrequentKindOfAPositionWins) {
    auto generated = generate_column_regex({"42 x", "GET y", "43 z"});
    ASSERT_TRUE(generated.ok());
    EXPECT_EQ(generated.value().regex, g("Number", kNumber) + kSep + g("String", kString) + kRest);
}

// Pins the preset names and their order (three Date variants and two Time variants), and checks
// that only Level and HttpMethod are facets.
TEST(GenerateColumnRegex, FifteenPresetsInTheirOrder) {
    std::vector<std::string> names;
    for (const auto& p : presets()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Date", "Date", "Date", "Time", "Time", "Level", "Email", "IpAddress",
                                               "HttpMethod", "Url", "Hex", "Brackets", "Number", "String", "Other"}));
    for (const auto& p : presets()) EXPECT_EQ(p.facet, p.name == "Level" || p.name == "HttpMethod") << p.name;
}

// Any run of Unicode white space splits the text, including the ideographic space and the line
// separator, and empty pieces are dropped. A byte that is not valid UTF-8 stays a word of its own
// instead of making the split fail.
TEST(SplitWhitespace, AnyRunOfUnicodeWhiteSpaceAndNoEmptyWords) {
    EXPECT_EQ(split_whitespace("  a\t\tb\u3000c \u2028"), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(split_whitespace("").empty());
    EXPECT_EQ(split_whitespace("\xff x"), (std::vector<std::string_view>{"\xff", "x"}));
}

}  // namespace
}  // namespace trelvan::logview::regex_helper
