/*
 * Tests the core's log-line ordering helpers and its time utilities. Lines come from a local
 * factory that gives each one a fresh random id, so lines compare only by timestamp. Lists are
 * filled in the order given and are never sorted. search_offset and insertion_point are checked
 * against hand-built lists, and insertion_point also against std::upper_bound over random lists.
 * The DateTime tests cover minute truncation, conversion from whole seconds at the range limits,
 * and fractional-second formatting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/log_data.hpp"
#include "core/util.hpp"

using namespace trelvan;

namespace {

// Each call draws a new v4 id, so two lines with equal timestamp and text still differ by id, as
// LogDataOrder checks.
LogDataPtr at(std::optional<int64_t> ts, std::string_view text = "") {
    LogData::Init init;
    init.timestamp = ts;
    init.content = text;
    init.id = Uuid::new_v4();
    init.source = file_line_source();
    return LogData::create(std::move(init));
}

// Keeps the stamps in the order given; callers pass sorted stamps where the helper under test
// needs them.
LogList list_of(std::initializer_list<std::optional<int64_t>> stamps) {
    LogList out;
    for (auto ts : stamps) out.push_back(at(ts));
    return out;
}

}  // namespace

TEST(SearchOffset, FollowsTheBisection) {
    struct Case {
        const char* name;
        std::vector<std::optional<int64_t>> list;
        int64_t ts;
        size_t offset;
    };
    // The expected offsets are where the bisection stops, not a lower or upper bound. For 3 in {1,
    // 3, 3, 5, 7} the lower bound is 1 and the upper bound 3, yet the expected offset is 2; for 5
    // in {3, 5, 5} it is 3, past both equal lines. Lines without a timestamp sort before all
    // others, so 1 lands at 2, after the two absent ones.
    const Case cases[] = {
        {"empty list", {}, 5, 0},
        {"before the first", {3, 5}, 1, 0},
        {"equal to the first", {3, 3, 5}, 3, 0},
        {"equal to the last", {3, 5, 5}, 5, 3},
        {"after the last", {3, 5}, 9, 2},
        {"between two", {1, 3, 5, 7}, 4, 2},
        {"equal in the middle", {1, 3, 3, 5, 7}, 3, 2},
        {"just after an element", {1, 3, 5, 7, 9}, 6, 3},
        {"after lines without timestamp", {std::nullopt, std::nullopt, 1, 2}, 1, 2},
        {"negative timestamps", {-9, -5, 0, 4}, -6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogList lines;
        for (auto ts : c.list) lines.push_back(at(ts));
        EXPECT_EQ(util::search_offset(lines, *at(c.ts)), c.offset);
    }
}

TEST(InsertionPoint, EqualTimestampsKeepArrivalOrderAndAbsentOnesGoLast) {
    LogList lines = list_of({1, 3, 3, 5});
    // An equal timestamp goes after every existing equal one: 3 in {1, 3, 3, 5} gives 3, so the
    // newest of equal lines is last.
    EXPECT_EQ(util::insertion_point(lines, *at(3)), 3u);
    EXPECT_EQ(util::insertion_point(lines, *at(1)), 1u);
    EXPECT_EQ(util::insertion_point(lines, *at(0)), 0u);
    EXPECT_EQ(util::insertion_point(lines, *at(5)), 4u);
    // operator< puts an absent timestamp before any value, but insertion_point puts such a line at
    // the end: 4 for this four-line list and 0 for an empty one.
    EXPECT_EQ(util::insertion_point(lines, *at(std::nullopt)), 4u);
    EXPECT_EQ(util::insertion_point(LogList{}, *at(std::nullopt)), 0u);
}

TEST(InsertionPoint, KeepsRandomListsSortedInArrivalOrder) {
    // A fixed seed keeps the 200 rounds reproducible.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // The range holds 11 to 30 values for 60 lines, so every round inserts many equal
        // timestamps.
        std::uniform_int_distribution<int64_t> ts(-5, 5 + round % 20);
        LogList lines;
        std::vector<std::pair<int64_t, int>> expected;
        for (int i = 0; i < 60; ++i) {
            const int64_t t = ts(rng);
            auto line = at(t, std::to_string(i));
            const size_t pos = util::insertion_point(lines, *line);
            // upper_bound over operator< is the reference position, and the two must agree on
            // every insertion.
            const auto upper = std::upper_bound(lines.begin(), lines.end(), line,
                                                [](const LogDataPtr& a, const LogDataPtr& b) { return *a < *b; });
            ASSERT_EQ(pos, size_t(upper - lines.begin())) << "round " << round << " line " << i;
            lines.insert(lines.begin() + std::ptrdiff_t(pos), line);
            expected.emplace_back(t, i);
        }
        // A stable sort of (timestamp, arrival index) gives the order that inserting after equal
        // timestamps must produce; each line's content holds its arrival index.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i]->content(), std::to_string(expected[i].second));
    }
}

TEST(LogDataOrder, ComparesTimestampsOnly) {
    auto none = at(std::nullopt, "a");
    auto none2 = at(std::nullopt, "b");
    auto neg = at(-1, "c");
    auto one = at(1, "d");
    auto one2 = at(1, "e");
    // An absent timestamp orders before -1, and two absent ones are equivalent, neither less than
    // the other.
    EXPECT_TRUE(*none < *neg);
    EXPECT_FALSE(*neg < *none);
    EXPECT_FALSE(*none < *none2);
    EXPECT_FALSE(*none2 < *none);
    EXPECT_TRUE(none->same_timestamp(*none2));
    EXPECT_TRUE(*neg < *one);
    EXPECT_FALSE(*one < *one2);
    EXPECT_TRUE(one->same_timestamp(*one2));
    EXPECT_FALSE(one->same_timestamp(*none));
    EXPECT_NE(one->id(), one2->id());
}

TEST(TimestampWithoutSeconds, StartOfTheMinute) {
    struct Case {
        int64_t secs;
        uint32_t nanos;
        int64_t minute;
    };
    // Truncation floors toward negative infinity, so -1 gives -60 and -61 gives -120, not 0 and
    // -60; the nanoseconds are dropped in every case.
    const Case cases[] = {
        {0, 0, 0},        {59, 999999999, 0}, {60, 0, 60},        {1714557659, 5, 1714557600},
        {-1, 0, -60},     {-60, 0, -60},      {-61, 500, -120},   {-59, 999999999, -60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        const DateTime dt = util::timestamp_without_seconds(DateTime{c.secs, c.nanos});
        EXPECT_EQ(dt.secs, c.minute);
        EXPECT_EQ(dt.nanos, 0u);
        // minute_bucket must give the same seconds as the truncated DateTime.
        EXPECT_EQ(util::minute_bucket(DateTime{c.secs, c.nanos}), c.minute);
    }
    // A leap second at 23:59:60.5 still truncates into minute 23:59.
    const DateTime leap = *DateTime::parse_rfc3339("2016-12-31T23:59:60.5Z");
    EXPECT_EQ(util::timestamp_without_seconds(leap).to_rfc3339(), "2016-12-31T23:59:00.000000000Z");
}

TEST(DatetimeFromTimestamp, WholeSecondsInsideTheRange) {
    auto epoch = util::datetime_from_timestamp(0);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->to_rfc3339(), "1970-01-01T00:00:00.000000000Z");
    auto minute = util::datetime_from_timestamp(1714557600);
    ASSERT_TRUE(minute);
    EXPECT_EQ(minute->format("%H:%M:%S"), "10:00:00");
    EXPECT_EQ(minute->nanos, 0u);
    EXPECT_EQ(util::datetime_from_timestamp(-86400)->format("%F"), "1969-12-31");

    // Both limits are accepted, while one second past either is refused, as are the int64
    // extremes.
    EXPECT_TRUE(util::datetime_from_timestamp(DateTime::kMaxSecs));
    EXPECT_TRUE(util::datetime_from_timestamp(DateTime::kMinSecs));
    EXPECT_FALSE(util::datetime_from_timestamp(DateTime::kMaxSecs + 1));
    EXPECT_FALSE(util::datetime_from_timestamp(DateTime::kMinSecs - 1));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MAX));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MIN));
}

TEST(DateTimeFormat, FractionDigits) {
    const DateTime dt = *DateTime::parse_rfc3339("2024-05-01T10:02:03.012345678Z");
    EXPECT_EQ(dt.format("%.3f"), ".012");
    // Digits are cut, not rounded: .012345678 at six digits gives .012345, not .012346.
    EXPECT_EQ(dt.format("%.6f"), ".012345");
    EXPECT_EQ(dt.format("%.9f"), ".012345678");
    EXPECT_EQ(dt.format("%S%.3f!"), "03.012!");
    // Only 3, 6 and 9 fraction digits are recognised; %.4f is left in the output as written.
    EXPECT_EQ(dt.format("%.4f"), "%.4f");
    EXPECT_EQ((DateTime{0, 0}.format("%.3f")), ".000");
}
