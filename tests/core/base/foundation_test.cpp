#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/base/date_time.hpp"
#include "core/base/regex.hpp"
#include "core/base/uuid.hpp"

using namespace trelvan;

TEST(Uuid, V4TextFormAndRoundTrip) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::new_v4();
        const std::string s = u.to_string();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], '4');
        EXPECT_TRUE(std::string("89ab").find(s[19]) != std::string::npos) << s;
        for (char c : s) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f'));
        EXPECT_EQ(Uuid::parse(s), u);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_FALSE(Uuid::parse("not-a-uuid"));
    EXPECT_FALSE(Uuid::parse("123e4567-e89b-12d3-a456-42661417400g"));
    EXPECT_EQ(Uuid::parse("123E4567E89B12D3A456426614174000")->to_string(), "123e4567-e89b-12d3-a456-426614174000");
}

// A record keeps 64 random bits for its id: the id they stand for is a well-formed version 4 UUID, and bits
// that differ anywhere, the four the version digit covers included, give different ids.
TEST(Uuid, V4FromBitsIsWellFormedAndTellsEveryInputApart) {
    std::set<Uuid> seen;
    std::vector<uint64_t> inputs = {0, ~uint64_t(0), 0x4000, 0xf000};
    for (int bit = 0; bit < 64; ++bit) inputs.push_back(uint64_t(1) << bit);
    for (int i = 0; i < 1000; ++i) inputs.push_back(random_u64());
    for (uint64_t nibble = 0; nibble < 16; ++nibble) inputs.push_back(0x123456789abc0def | (nibble << 12));
    for (const uint64_t bits : inputs) {
        const Uuid u = Uuid::v4_from_bits(bits);
        const std::string s = u.to_string();
        EXPECT_EQ(s[14], '4') << s;
        EXPECT_TRUE(std::string("89ab").find(s[19]) != std::string::npos) << s;
        EXPECT_EQ(Uuid::v4_from_bits(bits), u);
        seen.insert(u);
    }
    std::set<uint64_t> distinct(inputs.begin(), inputs.end());
    EXPECT_EQ(seen.size(), distinct.size());
}

TEST(Regex, NamedGroupsInPatternOrderWithBothSyntaxes) {
    auto r = Regex::compile(R"((?<b>\w+) (?P<a>\d+) [(?<x>] \(?<y>)");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->group_names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(r->source(), R"((?<b>\w+) (?P<a>\d+) [(?<x>] \(?<y>)");
    auto caps = r->captures("xx word 42 ( <y>");
    ASSERT_TRUE(caps);
    EXPECT_EQ((*caps)[1]->start, 3u);
    EXPECT_EQ((*caps)[2]->start, 8u);
}

// The groups of the leftmost match as the engine's priorities choose them, with anchors and word boundaries seen
// against the whole text, also at the match's own edges.
TEST(Regex, CapturesTheGroupsOfTheLeftmostMatch) {
    const struct {
        const char* pattern;
        const char* text;
        std::vector<std::optional<std::pair<size_t, size_t>>> groups;  // none: no match
    } cases[] = {
        {"(a|ab)(c|bcd)(d*)", "xabcd", {{{1, 5}}, {{1, 2}}, {{2, 5}}, {{5, 5}}}},
        {"(a+?)(a*)", "aaa", {{{0, 3}}, {{0, 1}}, {{1, 3}}}},
        {"\\B(b)", "ab b", {{{1, 2}}, {{1, 2}}}},
        {"\\b(b)", "ab b", {{{3, 4}}, {{3, 4}}}},
        {"^(b)", "ab", {}},
        {"(b)$", "ba", {}},
        {"(x)?(y)", "ay", {{{1, 2}}, std::nullopt, {{1, 2}}}},
        {"(?i)(ERROR|warn)\\s+(\\[.*\\])\\s+(.*)", "t warn [a] [b] rest", {{{2, 19}}, {{2, 6}}, {{7, 14}}, {{15, 19}}}},
        {"()", "", {{{0, 0}}, {{0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        auto caps = Regex::must(c.pattern).captures(c.text);
        if (c.groups.empty()) {
            EXPECT_FALSE(caps);
            continue;
        }
        ASSERT_TRUE(caps);
        std::vector<std::optional<std::pair<size_t, size_t>>> got;
        for (const auto& g : *caps) got.push_back(g ? std::optional(std::pair(g->start, g->end)) : std::nullopt);
        EXPECT_EQ(got, c.groups);
    }
}

TEST(Regex, ReportsEngineErrorAndFindsAll) {
    auto bad = Regex::compile("(unclosed");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.message().find("missing )"), std::string::npos) << bad.message();

    auto r = Regex::must("a*");
    auto all = r.find_all("baab");
    // Empty match at 0, "aa" at 1..3, empty at 4 (the one right after "aa" is skipped).
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].start, 1u);
    EXPECT_EQ(all[1].end, 3u);
    EXPECT_EQ(all[2].start, 4u);
    EXPECT_TRUE(Regex::must("(?i)ERROR").is_match("an error here"));
}

TEST(DateTime, ParsesRfc3339AndFormats) {
    struct Case {
        const char* text;
        bool ok;
        int64_t nanos;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00.123456789Z", true, 1714557600123456789LL},
        {"1970-01-01T00:00:00Z", true, 0},
        {"1969-12-31T23:59:59.5Z", true, -500000000LL},
        {"2024-05-01T12:00:00+02:00", true, 1714557600000000000LL},
        {"2024-05-01T10:00:00,123456789Z", false, 0},
        {"2024-02-30T10:00:00Z", false, 0},
        {"2024-05-01T10:00:00", false, 0},
        {"2024-05-01T10:00:00.Z", false, 0},
    };
    for (const auto& c : cases) {
        auto dt = DateTime::parse_rfc3339(c.text);
        ASSERT_EQ(dt.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dt->timestamp_nanos(), c.nanos) << c.text;
            const DateTime back = DateTime::from_timestamp_nanos(c.nanos);
            EXPECT_EQ(back.secs, dt->secs) << c.text;
            EXPECT_EQ(back.nanos, dt->nanos) << c.text;
        }
    }
    // Every nanosecond count is an instant, the lowest and highest included, and comes back unchanged.
    for (const int64_t ns : {INT64_MIN, INT64_MIN + 1, int64_t(-1), int64_t(0), INT64_MAX}) {
        const DateTime back = DateTime::from_timestamp_nanos(ns);
        EXPECT_LT(back.nanos, 1'000'000'000u) << ns;
        EXPECT_EQ(back.timestamp_nanos(), ns) << ns;
    }
    auto far = DateTime::parse_rfc3339("2300-01-01T00:00:00.000000000Z");
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->timestamp_nanos());
    auto dt = *DateTime::parse_rfc3339("2024-05-01T10:02:03.123456789Z");
    EXPECT_EQ(dt.format("%Y-%m-%d %H:%M:%S%.3f"), "2024-05-01 10:02:03.123");
    EXPECT_EQ(dt.to_rfc3339(), "2024-05-01T10:02:03.123456789Z");
}
