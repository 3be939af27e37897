/*
 * Checks that the hand-written line scanner splits a log line exactly where the regex engine's
 * leftmost match of the line pattern does, and that records built from raw lines hold what that
 * pattern and the RFC 3339 parser make of them. A line goes through raw() into
 * process_raw_log_data, which reads and updates one optional last timestamp shared by every call
 * on a log, and checks the line against the searches of a SearchSvc held behind a RwLock.
 * extract_custom_column_data, extract_facet_data and process_log_data then update the record's
 * columns and the service's facet counts, timeline minutes and findings. The ProcessLogData tests
 * empty the captured log sink first, so they see only the warnings their own calls emit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/logs/log_processor.hpp"
#include "core/logs/search_svc.hpp"
#include "core/logs/worker_msg.hpp"
#include "support/log_capture.hpp"

using namespace trelvan;
using trelvan::testing::LogCapture;

namespace {

// The engine's leftmost match of the line pattern, as a split.
std::optional<log_processor::LogLineSplit> engine_split(std::string_view line) {
    // captures gives no value when the pattern does not match at all. group_names and
    // group_indices are read as parallel lists: indices[i] is the capture slot that holds the
    // group called names[i].
    auto caps = log_processor::log_line_pattern().captures(line);
    if (!caps) return std::nullopt;
    const auto& names = log_processor::log_line_pattern().group_names();
    const auto& indices = log_processor::log_line_pattern().group_indices();
    log_processor::LogLineSplit out;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& span = (*caps)[size_t(indices[i])];
        // Any named group that took no part in the match makes the whole split absent, so a split
        // always has both the timestamp span and the data span.
        if (!span) return std::nullopt;
        if (names[i] == "timestamp") {
            out.timestamp_start = span->start;
            out.timestamp_end = span->end;
        } else if (names[i] == "data") {
            out.data_start = span->start;
            out.data_end = span->end;
        }
    }
    return out;
}

void expect_same_split(const std::string& line) {
    const auto engine = engine_split(line);
    // The two results must agree on whether a split exists and, when one does, on all four
    // offsets.
    const auto scanner = log_processor::split_log_line(line);
    // This is an ASSERT so that a disagreement on presence stops the check before the optional
    // results are dereferenced below.
    ASSERT_EQ(engine.has_value(), scanner.has_value()) << "line: " << ::testing::PrintToString(line);
    if (!engine) return;
    EXPECT_EQ(scanner->timestamp_start, engine->timestamp_start) << ::testing::PrintToString(line);
    EXPECT_EQ(scanner->timestamp_end, engine->timestamp_end) << ::testing::PrintToString(line);
    EXPECT_EQ(scanner->data_start, engine->data_start) << ::testing::PrintToString(line);
    EXPECT_EQ(scanner->data_end, engine->data_end) << ::testing::PrintToString(line);
}

// Each search gets a fresh random id, so two searches built from the same query still differ; the
// query is compiled by Regex::must.
SearchPtr make_search(const std::string& query, std::string name = "s") {
    return std::make_shared<Search>(Uuid::new_v4(), std::move(name), Regex::must(query), kSearchIcon, Color32{});
}

// Builds the search service around a new worker channel, keeps the receiving end as a member, and
// shares the service through a lock so tests can read and write it.
struct SvcFixture {
    explicit SvcFixture(std::vector<SearchPtr> searches = {}) {
        auto [tx, rx] = worker_channel();
        receiver = std::move(rx);
        svc = std::make_shared<RwLock<SearchSvc>>(std::in_place, tx, std::move(searches));
    }
    WorkerReceiver receiver;
    SharedSearchSvc svc;
};

// When both pod and container are empty the line gets the file source; if either one is set, it
// gets a pod/container source, and these become the record's Pod and Container columns.
RawLogLine raw(std::string line, std::string pod = {}, std::string container = {}) {
    if (pod.empty() && container.empty()) return RawLogLine{file_line_source(), std::move(line)};
    return RawLogLine{line_source(std::move(pod), std::move(container)),
                      std::move(line)};
}

// Lines at the edges of the line pattern.
std::vector<std::string> tricky_lines() {
    // Nine fraction digits and a trailing Z. The list below varies this stamp one piece at a time:
    // digit counts, the dot's byte, invalid or truncated UTF-8, and what comes before and after
    // it.
    const std::string ts = "2024-05-01T10:00:00.123456789Z";
    return {
        ts + " hello",
        ts,
        ts + " ",
        ts + "x",
        ts + "\tafter tab",
        ts + "\rafter cr",
        ts + "\nafter lf",
        ts + "\fform feed",
        ts + "\vvertical tab",
        ts + " first\nsecond",
        ts + " \n",
        "2024-05-01T10:00:00.123456Z six digits",
        "2024-05-01T10:00:00.12345678Z eight digits",
        "2024-05-01T10:00:00.1234567890Z ten digits",
        "2024-05-01T10:00:00,123456789Z comma",
        "2024-05-01T10:00:00\xc3\xa9" "123456789Z two-byte dot",
        "2024-05-01T10:00:00\xe2\x82\xac" "123456789Z three-byte dot",
        "2024-05-01T10:00:00\xf0\x9f\x98\x80" "123456789Z four-byte dot",
        "2024-05-01T10:00:00\n123456789Z line feed dot",
        "2024-05-01T10:00:00\x80" "123456789Z lone continuation byte",
        "2024-05-01T10:00:00\xff" "123456789Z byte ff",
        "2024-05-01T10:00:00\xc0\x80" "123456789Z overlong two bytes",
        "2024-05-01T10:00:00\xe0\x80\x80" "123456789Z overlong three bytes",
        "2024-05-01T10:00:00\xed\xa0\x80" "123456789Z surrogate",
        "2024-05-01T10:00:00\xf4\x90\x80\x80" "123456789Z above the last code point",
        "2024-05-01T10:00:00\xc3" "123456789Z truncated two bytes",
        "2024-05-01T10:00:00\xe2\x82" "123456789Z truncated three bytes",
        "2024-05-01T10:00:00\xf5\x80\x80\x80" "123456789Z lead byte f5",
        "2024-05-01T10:00:00\xc1\xbf" "123456789Z lead byte c1",
        ts + " data \xff then more",
        ts + " data \xe2\x82 truncated",
        ts + " data \xf0\x80\x80\x80 overlong four bytes",
        ts + " \x80",
        ts + "\x80 after Z",
        "2024-05-01T10:00:00\r123456789Z cr dot",
        "2024-05-01T10:00:00 123456789Z blank dot",
        "[a] " + ts + " x",
        "\xc3\xa9\xc3\xa9 " + ts + " after multi-byte text",
        "12024-05-01T10:00:00.123456789Z five-digit year",
        ts + ts + " two glued",
        ts + " " + ts + " two timestamps",
        "2024-05-01T10:00:00.123456789 " + ts + " first lacks Z",
        "2024-05-01T10:00:00.123456789Zx " + ts + " first lacks blank",
        "2024-05-01t10:00:00.123456789Z lower t",
        "2024-05-01T10:00:00.123456789z lower z",
        "2024-5-01T10:00:00.123456789Z short month",
        "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-05-01T10:00:00.123456789Z arabic digits",
        "2024-05-01T10:00:00.123456789Z\xc2\xa0nbsp",
        "",
        "Z",
        "2024-05-01T10:00:00.123456789",
        ts.substr(0, 30) + " ",
    };
}

// What parsing a line gives by the line pattern's leftmost match and the date parser, step by step.
struct Parsed {
    // Nanoseconds since the epoch; 0 when the date parses but its instant does not fit in int64
    // nanoseconds.
    std::optional<int64_t> timestamp;
    std::optional<DateTime> date_time;
    // The data group when the line splits and its date parses; otherwise the whole line.
    std::string content;
};
Parsed parse_by_the_pattern(const std::string& line) {
    // Starts from "no stamp, whole line", so each early return below gives exactly that.
    Parsed out{std::nullopt, std::nullopt, line};
    const auto split = engine_split(line);
    if (!split) return out;
    // Only the timestamp group's span goes to the date parser, never the whole line.
    const auto dt = DateTime::parse_rfc3339(
        std::string_view(line).substr(split->timestamp_start, split->timestamp_end - split->timestamp_start));
    if (!dt) return out;
    // An instant outside the int64 nanosecond range still counts as parsed: it keeps its date and
    // gets timestamp 0.
    out.timestamp = dt->timestamp_nanos().value_or(0);
    out.date_time = dt;
    out.content = line.substr(split->data_start, split->data_end - split->data_start);
    return out;
}

void expect_parsed_as_the_pattern_says(const std::string& line) {
    const Parsed want = parse_by_the_pattern(line);
    // prepare_log_line is called with the file source and an empty third argument; only its record
    // is checked.
    const auto got = log_processor::prepare_log_line(line, file_line_source(), {}).record;
    EXPECT_EQ(got->timestamp(), want.timestamp) << ::testing::PrintToString(line);
    EXPECT_EQ(got->content(), want.content) << ::testing::PrintToString(line);
    ASSERT_EQ(got->date_time().has_value(), want.date_time.has_value()) << ::testing::PrintToString(line);
    if (want.date_time) {
        EXPECT_EQ(got->date_time()->secs, want.date_time->secs) << ::testing::PrintToString(line);
        EXPECT_EQ(got->date_time()->nanos, want.date_time->nanos) << ::testing::PrintToString(line);
    }
    std::string buffer;
    // Whether the record kept the whole line or only the content, its search text must give the
    // line back byte for byte.
    EXPECT_EQ(got->search_text(buffer), line);
}

}  // namespace

TEST(LineSplit, ScannerGivesTheEngineResultsOnTrickyLines) {
    const std::string ts = "2024-05-01T10:00:00.123456789Z";
    // Covers the fixed edge cases; the loop below adds runs of 0 to 23 plain bytes before each
    // stop.
    for (const auto& line : tricky_lines()) expect_same_split(line);
    // Where the data group stops, at every offset into a run of plain text.
    for (const char* stop : {"\n", "\xff", "\x80", "\xc3\xa9", "\xe2\x82", "\xf0\x9f\x98\x80", "\x01"})
        for (size_t k = 0; k < 24; ++k) expect_same_split(ts + " " + std::string(k, 'a') + stop + "tail of the line");
}

// The stop bytes include a line feed, lone or invalid UTF-8 bytes, complete multi-byte characters
// and a control byte, each checked at every offset.
TEST(LineSplit, ScannerGivesTheEngineResultsOnGeneratedLines) {
    // Lines built from timestamp pieces and troublesome bytes, so near-misses of every kind come up.
    const std::vector<std::string> pieces = {
        "2024", "-", "05", "-01", "T", "10:00:00", ".", ",", "123456789", "12345678", "Z", " ", "\t", "\n", "\r",
        "x", "\xc3\xa9", "\xe2\x82\xac", "2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00", "0", "\v",
        "\x80", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\x80",
    };
    // The fixed seed makes the 20000 generated lines the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(20240501);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Each line joins between 1 and 12 randomly picked pieces, so whole stamps, stamp
        // fragments and stray bytes mix in every order.
        for (int n = length(rng); n > 0; --n) line += pieces[pick(rng)];
        expect_same_split(line);
        // Stops at the first failing line so one scanner difference does not flood the output with
        // thousands of failures.
        if (::testing::Test::HasFailure()) return;
    }
}

// Whatever form its stamp has, a record holds what the line pattern and the date parser make of the line, and
// gives the line back as read for the searches.
TEST(ProcessRawLogData, RecordsHoldWhatThePatternAndTheParserGive) {
    // Adds 22 stamps times 7 tails, 154 lines, to the tricky lines. The stamps include impossible
    // dates, a leap second, the first and last years of the form and the int64 nanosecond edges.
    std::vector<std::string> lines = tricky_lines();
    for (const char* stamp : {
             "2024-05-01T10:00:00.000000000Z", "2016-12-31T23:59:60.999999999Z", "2024-02-29T23:59:59.999999999Z",
             "2023-02-29T00:00:00.000000000Z", "2024-04-31T00:00:00.000000000Z", "2024-13-01T00:00:00.000000000Z",
             "2024-00-01T00:00:00.000000000Z", "2024-05-00T00:00:00.000000000Z", "2024-05-01T24:00:00.000000000Z",
             "2024-05-01T23:60:00.000000000Z", "2024-05-01T23:59:61.000000000Z", "0000-01-01T00:00:00.000000000Z",
             "9999-12-31T23:59:59.999999999Z", "1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145224192Z",
             "2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775808Z", "1969-12-31T23:59:59.999999999Z",
             "2024-05-01T10:00:0a.000000000Z", "2024-05-01T10:00:00.00000000aZ", "2024-05-01T10:00:00.000000000X",
             "2024/05/01T10:00:00.000000000Z"})
        for (const char* rest : {" text", "\ttab", "  two blanks", " ", " a\nb", " bad \xff byte", "\r"})
            lines.push_back(std::string(stamp) + rest);
    for (const auto& line : lines) expect_parsed_as_the_pattern_says(line);
}

// The expected value is 1714557600 seconds (2024-05-01T10:00:00Z) times one billion plus the
// 123456789 fraction digits.
TEST(ProcessRawLogData, ParsesTheTimestampPrefix) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.123456789Z hello"), last, f.svc);
    EXPECT_EQ(line->timestamp(), 1714557600123456789LL);
    EXPECT_EQ(line->content(), "hello");
    ASSERT_TRUE(line->date_time());
    EXPECT_EQ(line->date_time()->to_rfc3339(), "2024-05-01T10:00:00.123456789Z");
    // A parsed stamp also becomes the last timestamp for the lines that follow.
    EXPECT_EQ(last, 1714557600123456789LL);
    EXPECT_FALSE(line->id().is_nil());
    // No search matched here, and the record starts without a match cache.
    EXPECT_FALSE(line->has_search_match_cache());
}

// A record keeps only the content where the line is its timestamp in the one written form, a blank and the
// content; every other line keeps its text whole. Either way a search sees the line as read.
TEST(ProcessRawLogData, SearchTextIsTheLineAsReadAtTheEdgesOfEveryField) {
    // Each line below sits at the edge of some field: instants, calendar oddities, separators, and
    // text before the stamp.
    SvcFixture f;
    const std::vector<std::string> lines = {
        "2024-05-01T10:00:00.123456789Z hello",
        "2024-05-01T10:00:00.000000000Z the second before, other nanoseconds",
        "2024-05-01T10:00:00.000000000Z the same instant again",
        "2024-05-01T10:00:01.000000007Z the next second",
        "2024-05-02T10:00:01.000000007Z the next day, the same time of day",
        "0000-01-01T00:00:00.000000000Z the first instant of the form",
        "9999-12-31T23:59:59.999999999Z the last",
        "1969-12-31T23:59:59.999999999Z before the epoch",
        "2024-02-29T12:00:00.000000001Z a leap day",
        "2000-02-29T12:00:00.000000001Z a leap day of a century",
        "2016-12-31T23:59:60.500000000Z a leap second",
        "2024-05-01T10:00:00,123456789Z a comma for the dot",
        "2024-05-01T10:00:00\xc3\xa9"
        "123456789Z a two-byte dot",
        "2024-05-01T10:00:00.123456789Z\ttab after the stamp",
        "2024-05-01T10:00:00.123456789Z  two blanks",
        "2024-05-01T10:00:00.123456789Z ",
        "x 2024-05-01T10:00:00.123456789Z text before the stamp",
    };
    for (const auto& text : lines) {
        SCOPED_TRACE(text);
        // A fresh last timestamp for each line, so no line depends on the one before it.
        std::optional<int64_t> last;
        auto line = log_processor::process_raw_log_data(raw(text), last, f.svc);
        std::string buffer;
        EXPECT_EQ(line->search_text(buffer), text);
    }
}

// Each case either fails the split or fails the date parser; either way the record keeps the line
// whole, has no date, takes its timestamp from last and leaves last unchanged.
TEST(ProcessRawLogData, UnparsedLinesKeepTheirTextAndTakeOverTheLastTimestamp) {
    struct Case {
        const char* name;
        std::string line;
        std::string content;
    };
    const Case cases[] = {
        {"no whitespace after Z", "2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789Z"},
        {"six fraction digits", "2024-05-01T10:00:00.123456Z text", "2024-05-01T10:00:00.123456Z text"},
        {"comma before the fraction", "2024-05-01T10:00:00,123456789Z text", "2024-05-01T10:00:00,123456789Z text"},
        {"multi-byte dot", "2024-05-01T10:00:00\xc3\xa9" "123456789Z text",
         "2024-05-01T10:00:00\xc3\xa9" "123456789Z text"},
        {"invalid date", "2024-02-30T10:00:00.123456789Z text", "2024-02-30T10:00:00.123456789Z text"},
        {"plain text", "just text", "just text"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SvcFixture f;
        // With last at 42, an unparsed line reports timestamp 42.
        std::optional<int64_t> last = 42;
        auto line = log_processor::process_raw_log_data(raw(c.line), last, f.svc);
        EXPECT_EQ(line->content(), c.content);
        EXPECT_EQ(line->timestamp(), 42);
        EXPECT_FALSE(line->date_time());
        EXPECT_EQ(last, 42);

        // With no last timestamp, an unparsed line has no timestamp at all, and last stays empty.
        std::optional<int64_t> none;
        auto first = log_processor::process_raw_log_data(raw(c.line), none, f.svc);
        EXPECT_FALSE(first->timestamp());
        EXPECT_FALSE(none);
    }
}

// The pattern's match starts at the stamp, so "[a] " before it is neither content nor timestamp.
TEST(ProcessRawLogData, TextBeforeTheTimestampIsDropped) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("[a] 2024-05-01T10:00:00.123456789Z x"), last, f.svc);
    EXPECT_EQ(line->content(), "x");
    EXPECT_EQ(line->timestamp(), 1714557600123456789LL);
}

// Here a tab follows the stamp, and the content stops before the line feed, so "two" is left out
// of it.
TEST(ProcessRawLogData, ContentEndsAtTheFirstLineFeed) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.123456789Z\tone\ntwo"), last, f.svc);
    EXPECT_EQ(line->content(), "one");
}

// One last timestamp serves every pod and container: the line from pod-b takes the stamp that
// pod-a's line set.
TEST(ProcessRawLogData, LastTimestampCarriesAcrossPodsOfOneLog) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto a = log_processor::process_raw_log_data(raw("starting", "pod-a", "app"), last, f.svc);
    EXPECT_FALSE(a->timestamp());
    // Before this line last was empty, so the first line "starting" had no timestamp.
    auto b = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.000000001Z up", "pod-a", "app"), last, f.svc);
    EXPECT_EQ(b->timestamp(), 1714557600000000001LL);
    auto c = log_processor::process_raw_log_data(raw("continuation", "pod-b", "sidecar"), last, f.svc);
    EXPECT_EQ(c->timestamp(), 1714557600000000001LL);
    EXPECT_FALSE(c->date_time());
    EXPECT_EQ(c->content(), "continuation");
    // The Pod and Container columns come from the line's own source, not from the line that set
    // the timestamp.
    EXPECT_EQ(c->column("Pod"), "pod-b");
    EXPECT_EQ(c->column("Container"), "sidecar");
}

// The years 2300 and 1600 lie outside the int64 nanosecond range, which the next test pins at
// 1677-09-21 and 2262-04-11.
TEST(ProcessRawLogData, InstantsOutsideTheNanosecondRangeGetZero) {
    struct Case {
        const char* line;
        const char* date_time;
    };
    const Case cases[] = {
        {"2300-01-01T00:00:00.000000000Z far", "2300-01-01T00:00:00.000000000Z"},
        {"1600-06-01T12:00:00.000000000Z old", "1600-06-01T12:00:00.000000000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SvcFixture f;
        std::optional<int64_t> last = 7;
        auto line = log_processor::process_raw_log_data(raw(c.line), last, f.svc);
        EXPECT_EQ(line->timestamp(), 0);
        // The 0 also replaces the previous last value of 7, so the lines that follow would take 0.
        EXPECT_EQ(last, 0);
        ASSERT_TRUE(line->date_time());
        // The date itself keeps its full value even though its timestamp is 0.
        EXPECT_EQ(line->date_time()->to_rfc3339(), c.date_time);
    }
}

TEST(ProcessRawLogData, InstantsBeforeTheEpochAreNegative) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("1969-12-31T23:59:59.900000000Z x"), last, f.svc);
    // 23:59:59.9 on the last day of 1969 is one tenth of a second before the epoch, so -100000000
    // nanoseconds.
    EXPECT_EQ(line->timestamp(), -100000000LL);
    auto edge = log_processor::process_raw_log_data(raw("1677-09-21T00:12:43.145224192Z x"), last, f.svc);
    EXPECT_EQ(edge->timestamp(), INT64_MIN);
    auto top = log_processor::process_raw_log_data(raw("2262-04-11T23:47:16.854775807Z x"), last, f.svc);
    EXPECT_EQ(top->timestamp(), INT64_MAX);
    // One nanosecond past INT64_MAX does not fit, so it falls to 0 like the far dates above.
    auto over = log_processor::process_raw_log_data(raw("2262-04-11T23:47:16.854775808Z x"), last, f.svc);
    EXPECT_EQ(over->timestamp(), 0);
}

// Searches run over the raw line, stamp included, so "10:00:00" matches even though the content
// lacks it.
TEST(ProcessRawLogData, SearchesAreTestedAgainstTheRawLineInServiceOrder) {
    auto in_prefix = make_search("10:00:00", "prefix");
    auto word = make_search("(?i)ERROR", "word");
    auto other = make_search("nothing here", "other");
    // The service holds word, other, in_prefix in that order; matches keep that order and skip
    // other.
    SvcFixture f({word, other, in_prefix});
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.123456789Z an error"), last, f.svc);
    auto matches = line->matches();
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].lock(), word);
    EXPECT_EQ(matches[1].lock(), in_prefix);

    // The prefix-only search is recorded but marks nothing in the content.
    auto spans = line->extract_search_matches(std::nullopt, false);
    ASSERT_TRUE(spans);
    ASSERT_EQ((*spans)->size(), 1u);
    EXPECT_EQ((*spans)->front().search.lock(), word);
    EXPECT_EQ((*spans)->front().start, 3u);
    EXPECT_EQ((*spans)->front().end, 8u);
}

TEST(CustomColumns, NamedGroupsOfTheContentBecomeColumnValues) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.123456789Z ERROR disk full", "p", "c"),
                                                    last, f.svc);
    // Anchored on the content "ERROR disk full", so level takes "ERROR" and msg takes "disk full".
    const Regex pattern = Regex::must(R"(^(?<level>[A-Z]+) (?<msg>.*)$)");
    log_processor::extract_custom_column_data(*line, pattern);
    EXPECT_EQ(line->column("level"), "ERROR");
    EXPECT_EQ(line->column("msg"), "disk full");

    // A later pattern that does not match changes nothing; one that does overwrites only its groups.
    log_processor::extract_custom_column_data(*line, Regex::must(R"(^(?<level>\d+))"));
    EXPECT_EQ(line->column("level"), "ERROR");
    // The first match is "disk" in the content, taken by level; none takes no part, so no column
    // is created for it.
    log_processor::extract_custom_column_data(*line, Regex::must(R"((?<level>disk)|(?<none>zzz))"));
    EXPECT_EQ(line->column("level"), "disk");
    EXPECT_EQ(line->column("msg"), "disk full");
    EXPECT_FALSE(line->column("none"));
}

TEST(CustomColumns, PatternRunsOverTheContentNotTheRawLine) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.123456789Z msg", "pod", "ctr"), last,
                                                    f.svc);
    // ^\d{4} would match the year at the start of the raw line, but the content is only "msg", so
    // no year column appears.
    log_processor::extract_custom_column_data(*line, Regex::must(R"(^(?<year>\d{4}))"));
    EXPECT_FALSE(line->column("year"));
    // Groups named like the source columns overwrite Pod and Container; the (?P<...>) spelling is
    // accepted as well.
    log_processor::extract_custom_column_data(*line, Regex::must(R"((?<Pod>m)(?P<Container>sg))"));
    EXPECT_EQ(line->column("Pod"), "m");
    EXPECT_EQ(line->column("Container"), "sg");
    auto names = line->column_names();
    // Overwriting keeps one entry per name rather than adding a second Pod or Container.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Pod"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Container"), 1);
}

TEST(FacetData, CountsValuesOfTheFacetColumns) {
    SvcFixture f;
    std::optional<int64_t> last;
    const std::set<std::string> facets{"Level", "Pod", "Missing"};
    const Regex pattern = Regex::must(R"(^(?<Level>[A-Z]+))");
    // "lower" has no uppercase word at its start, so it gets no Level; all four lines carry the
    // Pod column pod-1.
    for (const char* text : {"ERROR a", "WARN b", "ERROR c", "lower"}) {
        auto line = log_processor::process_raw_log_data(raw(text, "pod-1", "app"), last, f.svc);
        log_processor::extract_custom_column_data(*line, pattern);
        log_processor::extract_facet_data(*line, f.svc, facets);
    }
    auto service = f.svc->read();
    auto data = service->facet_data.read();
    using Values = std::map<std::string, uint32_t, std::less<>>;
    // "Missing" is never set on any line, so only Level and Pod have counts.
    ASSERT_EQ(data->values.size(), 2u);
    EXPECT_EQ(data->values.at("Level"), (Values{{"ERROR", 2}, {"WARN", 1}}));
    EXPECT_EQ(data->values.at("Pod"), (Values{{"pod-1", 4}}));
}

TEST(FacetData, FirstErrorLineCountsOne) {
    SvcFixture f;
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("ERROR x"), last, f.svc);
    // The column is set directly here, with no pattern run first.
    line->set_column("Level", "ERROR");
    log_processor::extract_facet_data(*line, f.svc, {"Level"});
    EXPECT_EQ(f.svc->read()->facet_data.read()->values.at("Level").at("ERROR"), 1u);
}

class ProcessLogData : public ::testing::Test {
protected:
    // Empties the captured log records so that each test checks only the warnings it causes.
    void SetUp() override { LogCapture::instance().clear(); }
};

TEST_F(ProcessLogData, CountsPerMinuteAndJoinsFindingsOfEveryLiveSearch) {
    auto errors = make_search("error");
    auto disk = make_search("disk");
    SvcFixture f({errors, disk});
    std::optional<int64_t> last;
    // 10:07:59.999999999 still falls in minute 10:07, while 10:08:00 exactly starts minute 10:08.
    auto both = log_processor::process_raw_log_data(raw("2024-05-01T10:07:59.999999999Z error on disk"), last, f.svc);
    auto one = log_processor::process_raw_log_data(raw("2024-05-01T10:08:00.000000000Z error"), last, f.svc);
    auto none = log_processor::process_raw_log_data(raw("2024-05-01T10:09:00.000000000Z fine"), last, f.svc);
    for (const auto& line : {both, one, none}) log_processor::process_log_data(line, f.svc);

    auto service = f.svc->read();
    // Minute starts in seconds: 10:07 is 1714557600 + 420 = 1714558020, then 10:08 and 10:09 add
    // 60 each.
    const int64_t m7 = 1714558020, m8 = 1714558080, m9 = 1714558140;
    // Every line with a date adds its minute, even "fine", which matches no search.
    EXPECT_EQ(service->timeline_data.minutes, (std::unordered_set<int64_t>{m7, m8, m9}));
    EXPECT_EQ(service->timeline_data.counts.at(errors), (std::unordered_map<int64_t, int32_t>{{m7, 1}, {m8, 1}}));
    EXPECT_EQ(service->timeline_data.counts.at(disk), (std::unordered_map<int64_t, int32_t>{{m7, 1}}));
    // Findings hold lines in the order they were processed.
    EXPECT_EQ(service->findings.at(errors), (LogList{both, one}));
    EXPECT_EQ(service->findings.at(disk), (LogList{both}));
}

TEST_F(ProcessLogData, LineWithoutDateTimeJoinsFindingsButNoMinute) {
    auto errors = make_search("error");
    SvcFixture f({errors});
    std::optional<int64_t> last;
    auto first = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.000000000Z start"), last, f.svc);
    // This line takes the first line's timestamp but has no date of its own.
    auto carried = log_processor::process_raw_log_data(raw("error without own timestamp"), last, f.svc);
    ASSERT_TRUE(carried->timestamp());
    log_processor::process_log_data(first, f.svc);
    {
        auto service = f.svc->read();
        EXPECT_EQ(service->timeline_data.minutes.size(), 1u);
    }
    log_processor::process_log_data(carried, f.svc);
    auto service = f.svc->read();
    // The carried line adds no minute and no count, because only lines with their own date are
    // placed on the timeline.
    EXPECT_EQ(service->timeline_data.minutes.size(), 1u);
    EXPECT_FALSE(service->timeline_data.counts.contains(errors));
    // It still joins the findings of the search it matched.
    EXPECT_EQ(service->findings.at(errors), (LogList{carried}));
}

TEST_F(ProcessLogData, DeadSearchReferencesAreLogged) {
    auto gone = make_search("error");
    SvcFixture f({gone});
    std::optional<int64_t> last;
    auto line = log_processor::process_raw_log_data(raw("2024-05-01T10:00:00.000000000Z error"), last, f.svc);
    // Removing the search from the service and then the last strong reference leaves the line's
    // recorded match pointing at nothing.
    f.svc->write()->searches.clear();
    f.svc->write()->findings.clear();
    gone.reset();
    log_processor::process_log_data(line, f.svc);

    auto service = f.svc->read();
    EXPECT_TRUE(service->findings.empty());
    EXPECT_TRUE(service->timeline_data.counts.empty());
    // The line's own minute is still recorded even though its search is gone.
    EXPECT_EQ(service->timeline_data.minutes.size(), 1u);
    std::vector<std::string> warnings;
    // Only warnings from the log_processor target are collected; the list expects two of them, in
    // this order.
    for (const auto& r : LogCapture::instance().records())
        if (r.target == "trelvan::log_processor" && r.level == spdlog::level::warn) warnings.push_back(r.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Could not upgrade search reference",
                                                  "Cloud not upgrade search reference"}));
}
