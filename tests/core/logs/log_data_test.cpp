#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "core/logs/log_data.hpp"
#include "core/logs/log_processor.hpp"

using namespace trelvan;

namespace {

SearchPtr make_search(const std::string& query) {
    return std::make_shared<Search>(Uuid::new_v4(), query, Regex::must(query), kSearchIcon, Color32{});
}

LogDataPtr make_line(std::string_view content, std::vector<SearchPtr> matches, LineSourcePtr source = nullptr) {
    LogData::Init init;
    init.timestamp = 1;
    init.content = content;
    init.id_bits = random_u64();
    init.source = source ? std::move(source) : file_line_source();
    for (auto& s : matches) init.matches.emplace_back(s);
    return LogData::create(std::move(init));
}

struct Span {
    SearchPtr search;
    size_t start, end;
    friend bool operator==(const Span&, const Span&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Span& s) {
        return os << (s.search ? s.search->name() : "<gone>") << " " << s.start << "-" << s.end;
    }
};

std::optional<std::vector<Span>> spans_of(const LogData& line, std::optional<std::string_view> column = std::nullopt,
                                          bool fallback = false) {
    auto view = line.extract_search_matches(column, fallback);
    if (!view) return std::nullopt;
    std::vector<Span> out;
    for (const auto& m : **view) out.push_back(Span{m.search.lock(), m.start, m.end});
    return out;
}

LogDataPtr at(std::optional<int64_t> ts, std::string_view text = "") {
    LogData::Init init;
    init.timestamp = ts;
    init.content = text;
    init.id_bits = random_u64();
    init.source = file_line_source();
    return LogData::create(std::move(init));
}

LogList list_of(std::initializer_list<std::optional<int64_t>> stamps) {
    LogList out;
    for (auto ts : stamps) out.push_back(at(ts));
    return out;
}

}  // namespace

TEST(HighlightSpans, LaterSearchesCutOverlapsOutOfEarlierOnes) {
    const std::string text = "0123456789abcdefghij";
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        std::vector<std::tuple<int, size_t, size_t>> expected;  // search index, start, end
    };
    const Case cases[] = {
        {"same start, shorter later", "abcde", "abc", {{1, 10, 13}, {0, 13, 15}}},
        {"later inside earlier", "^.{20}", "567", {{0, 0, 5}, {1, 5, 8}, {0, 8, 20}}},
        {"later covers earlier", "567", "3456789", {{1, 3, 10}}},
        {"overlap on the right", "2345", "45678", {{0, 2, 4}, {1, 4, 9}}},
        {"overlap on the left", "45678", "2345", {{1, 2, 6}, {0, 6, 9}}},
        {"touching spans", "012", "345", {{0, 0, 3}, {1, 3, 6}}},
        {"apart", "ghij", "01", {{1, 0, 2}, {0, 16, 20}}},
        {"later spans two of the earlier", "[0-9]{3}", "2.*5", {{0, 0, 2}, {1, 2, 6}, {0, 6, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SearchPtr> searches{make_search(c.first), make_search(c.second)};
        auto line = make_line(text, searches);
        std::vector<Span> expected;
        for (auto [i, s, e] : c.expected) expected.push_back(Span{searches[size_t(i)], s, e});
        EXPECT_EQ(spans_of(*line), expected);
    }
}

TEST(HighlightSpans, EveryMatchOfASearchAndNoneOfADeadOne) {
    auto a = make_search("ab");
    auto dead = make_search("b");
    auto line = make_line("ab ab xab", {a, dead});
    dead.reset();
    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{a, 0, 2}, {a, 3, 5}, {a, 7, 9}}));
}

TEST(HighlightSpans, PrefixOnlyMatchGivesNoContentSpan) {
    auto prefix = make_search("T10:00");
    std::optional<int64_t> last;
    auto [tx, rx] = worker_channel();
    auto svc = std::make_shared<RwLock<SearchSvc>>(std::in_place, tx, std::vector<SearchPtr>{prefix});
    auto line = log_processor::process_raw_log_data(
        RawLogLine{file_line_source(), "2024-05-01T10:00:00.123456789Z hello"}, last, svc);
    EXPECT_EQ(line->matches().size(), 1u);
    EXPECT_EQ(spans_of(*line), std::vector<Span>{});
}

TEST(HighlightSpans, ColumnsAndTheContentFallback) {
    auto s = make_search("web");
    auto source = line_source("web-1", "nginx");
    auto line = make_line("GET /web", {s}, source);
    line->set_column("path", "/web/index");

    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{s, 5, 8}}));
    EXPECT_EQ(spans_of(*line, "Pod"), (std::vector<Span>{{s, 0, 3}}));
    EXPECT_EQ(spans_of(*line, "Container"), std::vector<Span>{});
    EXPECT_EQ(spans_of(*line, "path"), (std::vector<Span>{{s, 1, 4}}));
    EXPECT_EQ(spans_of(*line, "absent", false), std::nullopt);
    EXPECT_EQ(spans_of(*line, "absent", true), (std::vector<Span>{{s, 5, 8}}));
}

TEST(HighlightSpans, CacheServesUntilEmptied) {
    auto kept = make_search("a+");
    auto removed = make_search("b+");
    auto line = make_line("aa bb", {kept, removed});
    EXPECT_FALSE(line->has_search_match_cache());
    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{kept, 0, 2}, {removed, 3, 5}}));
    EXPECT_TRUE(line->has_search_match_cache());

    // Changing the matches alone does not touch the cached spans.
    line->remove_matches_of(removed->id);
    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{kept, 0, 2}, {removed, 3, 5}}));

    line->clear_search_matches();
    EXPECT_FALSE(line->has_search_match_cache());
    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{kept, 0, 2}}));
}

TEST(HighlightSpans, ExtractAllFillsContentAndEveryColumn) {
    auto s = make_search("x");
    auto source = line_source("px", "cx");
    auto line = make_line("x", {s}, source);
    line->set_column("col", "xx");
    line->extract_all_search_matches();
    EXPECT_TRUE(line->has_search_match_cache());
    // Served from the cache even after the search is gone.
    line->remove_matches_of(s->id);
    EXPECT_EQ(spans_of(*line, "col"), (std::vector<Span>{{s, 0, 1}, {s, 1, 2}}));
    EXPECT_EQ(spans_of(*line, "Pod"), (std::vector<Span>{{s, 1, 2}}));
    EXPECT_EQ(spans_of(*line, "Container"), (std::vector<Span>{{s, 1, 2}}));
    EXPECT_EQ(spans_of(*line), (std::vector<Span>{{s, 0, 1}}));
}

TEST(HighlightSpans, LineWithoutMatchesHasNoSpansAndNoCache) {
    auto line = make_line("text", {});
    line->extract_all_search_matches();
    EXPECT_EQ(spans_of(*line), std::vector<Span>{});
    EXPECT_FALSE(line->has_search_match_cache());
}

TEST(LogMatches, RemoveKeepsOnlyLiveEntriesWithAnotherId) {
    auto a = make_search("a");
    auto b = make_search("b");
    auto dead = make_search("c");
    auto twin = std::make_shared<Search>(a->id, "twin", Regex::must("a"), kSearchIcon, Color32{});
    auto line = make_line("abc", {a, dead, b, twin});
    dead.reset();
    line->remove_matches_of(a->id);
    auto left = line->matches();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].lock(), b);
}

TEST(LogColumns, PodAndContainerAlwaysPresent) {
    auto line = make_line("x", {});
    EXPECT_EQ(line->column("Pod"), "");
    EXPECT_EQ(line->column("Container"), "");
    EXPECT_EQ(line->column("other"), std::nullopt);
    EXPECT_EQ(line->column_names(), (std::vector<std::string>{"Container", "Pod"}));
    line->set_column("Pod", "custom");
    line->set_column("z", "1");
    EXPECT_EQ(line->column("Pod"), "custom");
    EXPECT_EQ(line->column_names(), (std::vector<std::string>{"Container", "Pod", "z"}));
}

TEST(HighlightSpans, UiAndWorkerFillTheCacheConcurrently) {
    auto a = make_search("a");
    auto b = make_search("b");
    auto line = make_line("abababab", {a, b});
    std::atomic<bool> done{false};
    std::thread ui([&] {
        // As a table row draws: one cell's view at a time, dropped before the next cell asks.
        while (!done.load()) {
            {
                auto spans = line->extract_search_matches(std::nullopt, false);
                ASSERT_TRUE(spans);
                EXPECT_EQ((*spans)->size(), 8u);
            }
            (void)line->extract_search_matches("Pod", true);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        line->clear_search_matches();
        line->extract_all_search_matches();
        line->set_column("c", std::to_string(i));
    }
    done = true;
    ui.join();
    EXPECT_EQ(spans_of(*line)->size(), 8u);
}

// Records of every size, made on threads that end before the records do and released in another order
// than they were made: each keeps its text until it is released.
TEST(LogRecords, OutliveTheThreadThatMadeThemAndKeepTheirText) {
    const size_t sizes[] = {0, 1, 150, 4000, 70000, 300000};
    std::vector<std::string> texts;
    for (size_t i = 0; i < 3000; ++i) {
        const size_t n = sizes[i % std::size(sizes)] / (i % 7 == 0 ? 1 : 50);
        texts.push_back(std::string(n, char('a' + i % 26)) + std::to_string(i));
    }
    std::vector<LogDataPtr> lines(texts.size());
    std::vector<std::thread> makers;
    for (size_t t = 0; t < 3; ++t)
        makers.emplace_back([&, t] {
            for (size_t i = t; i < texts.size(); i += 3) lines[i] = make_line(texts[i], {});
        });
    for (auto& m : makers) m.join();

    for (size_t i = 0; i < lines.size(); i += 2) lines[i] = nullptr;
    size_t wrong = 0;
    for (size_t i = 1; i < lines.size(); i += 2) wrong += lines[i]->content() != texts[i];
    EXPECT_EQ(wrong, 0u);
    for (size_t i = lines.size(); i-- > 1;) lines[i] = nullptr;
}

TEST(SearchOffset, FollowsTheBisection) {
    struct Case {
        const char* name;
        std::vector<std::optional<int64_t>> list;
        int64_t ts;
        size_t offset;
    };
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
    EXPECT_EQ(util::insertion_point(lines, *at(3)), 3u);
    EXPECT_EQ(util::insertion_point(lines, *at(1)), 1u);
    EXPECT_EQ(util::insertion_point(lines, *at(0)), 0u);
    EXPECT_EQ(util::insertion_point(lines, *at(5)), 4u);
    EXPECT_EQ(util::insertion_point(lines, *at(std::nullopt)), 4u);
    EXPECT_EQ(util::insertion_point(LogList{}, *at(std::nullopt)), 0u);
    // A line without timestamp that came after timestamped ones leaves the list unsorted at its end: a line
    // earlier than all still goes first, one later than all after it.
    lines.push_back(at(std::nullopt));
    EXPECT_EQ(util::insertion_point(lines, *at(0)), 0u);
    EXPECT_EQ(util::insertion_point(lines, *at(9)), 5u);
}

TEST(InsertionPoint, KeepsRandomListsSortedInArrivalOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::uniform_int_distribution<int64_t> ts(-5, 5 + round % 20);
        LogList lines;
        std::vector<std::pair<int64_t, int>> expected;
        for (int i = 0; i < 60; ++i) {
            const int64_t t = ts(rng);
            auto line = at(t, std::to_string(i));
            const size_t pos = util::insertion_point(lines, *line);
            const auto upper = std::upper_bound(lines.begin(), lines.end(), line,
                                                [](const LogDataPtr& a, const LogDataPtr& b) { return *a < *b; });
            ASSERT_EQ(pos, size_t(upper - lines.begin())) << "round " << round << " line " << i;
            lines.insert(lines.begin() + std::ptrdiff_t(pos), line);
            expected.emplace_back(t, i);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i]->content(), std::to_string(expected[i].second));
    }
}

// A run inserted at once ends as its lines inserted one by one would: streams that interleave near the end,
// lines far back, equal timestamps, and lines without timestamp where a log has them (before its first
// timestamp, already in the list or in the first run).
TEST(InsertionPoint, ARunInsertedAtOnceEndsAsItsLinesOneByOne) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        LogList by_run, one_by_one, with_tail;
        // Stamps of the last few lines only, so that places are found on both sides of their first.
        util::TailStamps tail(1 + size_t(round % 4) * 300);
        int name = 0;
        auto line = [&](std::optional<int64_t> ts) { return at(ts, std::to_string(name++)); };
        const int64_t spread = 3 + round % 40;  // small spreads give many equal timestamps
        if (round % 5 == 0)
            for (int i = 0; i < 3; ++i) {
                auto l = line(std::nullopt);
                by_run.push_back(l);
                one_by_one.push_back(l);
                with_tail.push_back(l);
            }
        int64_t now = 0;
        for (int part = 0; part < 6; ++part) {
            std::vector<LogDataPtr> run;
            const size_t n = 1 + rng() % (round % 3 == 0 ? 3000 : 300);
            for (size_t i = 0; i < n; ++i) {
                now += int64_t(rng() % 2);
                const bool far_back = rng() % 500 == 0;
                const bool untimed = round % 7 == 0 && part == 0 && i < 5;
                run.push_back(line(untimed ? std::nullopt
                                           : std::optional<int64_t>(far_back ? int64_t(rng() % 10)
                                                                             : now - int64_t(rng() % spread))));
            }
            for (const auto& l : run) one_by_one.insert_at(util::insertion_point(one_by_one, *l), l);
            std::vector<LogDataPtr> copy = run;
            util::insert_in_order(with_tail, copy, &tail);
            EXPECT_TRUE(copy.empty());
            util::insert_in_order(by_run, run);
            EXPECT_TRUE(run.empty());
        }
        ASSERT_EQ(by_run.size(), one_by_one.size());
        for (size_t i = 0; i < by_run.size(); ++i) ASSERT_EQ(by_run[i]->content(), one_by_one[i]->content()) << i;
        ASSERT_EQ(with_tail.size(), one_by_one.size());
        for (size_t i = 0; i < with_tail.size(); ++i)
            ASSERT_EQ(with_tail[i]->content(), one_by_one[i]->content()) << i;
    }
}

// Streams that fell far behind the others (a paused container catching up) land deep inside a long list,
// where the run is placed block by block instead of merged into the tail: the list ends as the lines
// inserted one by one would leave it, with equal timestamps in arrival order and a list without timestamps
// at its start.
TEST(InsertionPoint, StreamsFarBehindLandWhereOneByOneWouldPutThem) {
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        LogList by_run, one_by_one, with_tail;
        // Stamps of fewer lines than a stream falls behind, or of more.
        util::TailStamps tail(round % 2 == 0 ? 500 : 1 << 16);
        int name = 0;
        if (round % 4 == 3)
            for (int i = 0; i < 3; ++i) {
                auto l = at(std::nullopt, std::to_string(name++));
                by_run.push_back(l);
                one_by_one.push_back(l);
                with_tail.push_back(l);
            }
        // Twenty streams of a line per tick, stream 0 running `lag` ticks behind, and every timestamp
        // shared by a few lines.
        const int64_t lag = 300 + 900 * (round % 3);
        int64_t tick = 0;
        for (int part = 0; part < 40; ++part) {
            std::vector<LogDataPtr> run;
            for (int t = 0; t < 50; ++t, ++tick)
                for (int stream = 0; stream < 20; ++stream) {
                    const int64_t ts = stream == 0 ? std::max<int64_t>(0, tick - lag) : tick;
                    if (stream == 0 && rng() % 3 == 0) continue;
                    run.push_back(at(ts / 2, std::to_string(name++)));
                }
            std::shuffle(run.begin() + 1, run.end(), rng);  // arrival order within a tick's batch varies
            for (const auto& l : run) one_by_one.insert_at(util::insertion_point(one_by_one, *l), l);
            std::vector<LogDataPtr> copy = run;
            util::insert_in_order(with_tail, copy, &tail);
            ASSERT_TRUE(copy.empty());
            util::insert_in_order(by_run, run);
            ASSERT_TRUE(run.empty());
            if (part == 20 && round % 3 == 1) {
                // A clear of the log in between: the stamps are read again from the list.
                by_run.clear();
                one_by_one.clear();
                with_tail.clear();
            }
        }
        ASSERT_EQ(by_run.size(), one_by_one.size());
        for (size_t i = 0; i < by_run.size(); ++i) ASSERT_EQ(by_run[i]->content(), one_by_one[i]->content()) << i;
        ASSERT_EQ(with_tail.size(), one_by_one.size());
        for (size_t i = 0; i < with_tail.size(); ++i)
            ASSERT_EQ(with_tail[i]->content(), one_by_one[i]->content()) << i;
    }
}

TEST(LogDataOrder, ComparesTimestampsOnly) {
    auto none = at(std::nullopt, "a");
    auto none2 = at(std::nullopt, "b");
    auto neg = at(-1, "c");
    auto one = at(1, "d");
    auto one2 = at(1, "e");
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

namespace {

// The cut as it was first written, kept as the reference the faster one must equal: each span of each search,
// in order, cuts the overlapped parts out of the spans before it, then all are sorted stably by start, an empty
// span before the non-empty one that starts where it lies.
std::vector<Span> reference_spans(std::string_view text, const std::vector<SearchPtr>& searches) {
    std::vector<Span> result;
    for (const auto& search : searches) {
        if (!search) continue;
        for (const auto& span : search->query.find_all(text)) {
            std::vector<Span> next;
            for (auto& e : result) {
                if (e.end <= span.start || e.start >= span.end) {
                    next.push_back(e);
                    continue;
                }
                if (e.start < span.start) next.push_back(Span{e.search, e.start, span.start});
                if (e.end > span.end) next.push_back(Span{e.search, span.end, e.end});
            }
            next.push_back(Span{search, span.start, span.end});
            result.swap(next);
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Span& a, const Span& b) {
        return std::make_pair(a.start, a.end > a.start) < std::make_pair(b.start, b.end > b.start);
    });
    return result;
}

// What a drawing needs: spans within the text, each starting at or after the end of the one before.
void expect_sorted_apart(const std::vector<Span>& spans, size_t text_size) {
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LE(spans[i].start, spans[i].end) << spans[i];
        EXPECT_LE(spans[i].end, text_size) << spans[i];
        if (i > 0) {
            EXPECT_LE(spans[i - 1].end, spans[i].start) << spans[i - 1] << " then " << spans[i];
        }
    }
}

}  // namespace

// Several searches over one text, as they cut each other today: nested, overlapping, equal starts, adjacent
// spans, empty matches, a search listed twice and a dead one.
TEST(HighlightSpans, SeveralSearchesCutAsEver) {
    const std::string text = "aaa bab abba ab";
    struct Case {
        const char* name;
        std::vector<const char*> queries;  // in match order; "" stands for a search that is gone
        std::vector<std::tuple<int, size_t, size_t>> expected;  // search index, start, end
    };
    const Case cases[] = {
        {"nested in a later one", {"b", "bab"}, {{1, 4, 7}, {0, 9, 10}, {0, 10, 11}, {0, 14, 15}}},
        {"a later one nested", {"bab", "a"},
         {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {0, 4, 5}, {1, 5, 6}, {0, 6, 7}, {1, 8, 9}, {1, 11, 12}, {1, 13, 14}}},
        {"three deep", {"aaa bab", "a b", "a"},
         {{2, 0, 1}, {2, 1, 2}, {2, 2, 3}, {1, 3, 5}, {2, 5, 6}, {0, 6, 7}, {2, 8, 9}, {2, 11, 12},
          {2, 13, 14}}},
        {"equal starts", {"ab+", "a", "abb"},
         {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {1, 5, 6}, {0, 6, 7}, {2, 8, 11}, {1, 11, 12}, {1, 13, 14},
          {0, 14, 15}}},
        {"adjacent", {"a", "b"},
         {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {0, 5, 6}, {1, 6, 7}, {0, 8, 9}, {1, 9, 10},
          {1, 10, 11}, {0, 11, 12}, {0, 13, 14}, {1, 14, 15}}},
        {"empty matches", {"ba", "x*"},
         {{1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {0, 4, 5}, {1, 5, 5}, {0, 5, 6},
          {1, 6, 6}, {1, 7, 7}, {1, 8, 8}, {1, 9, 9}, {1, 10, 10}, {0, 10, 11}, {1, 11, 11}, {0, 11, 12},
          {1, 12, 12}, {1, 13, 13}, {1, 14, 14}, {1, 15, 15}}},
        {"an empty match where an earlier one starts", {"bab", "\\b"},
         {{1, 0, 0}, {1, 3, 3}, {1, 4, 4}, {0, 4, 7}, {1, 7, 7}, {1, 8, 8}, {1, 12, 12}, {1, 13, 13},
          {1, 15, 15}}},
        {"an empty match inside an earlier one", {"aaa bab", "x*"},
         {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}, {0, 1, 2}, {1, 2, 2}, {0, 2, 3}, {1, 3, 3}, {0, 3, 4}, {1, 4, 4},
          {0, 4, 5}, {1, 5, 5}, {0, 5, 6}, {1, 6, 6}, {0, 6, 7}, {1, 7, 7}, {1, 8, 8}, {1, 9, 9}, {1, 10, 10},
          {1, 11, 11}, {1, 12, 12}, {1, 13, 13}, {1, 14, 14}, {1, 15, 15}}},
        {"a line's start after all of it", {".*", "^"}, {{1, 0, 0}, {0, 0, 15}}},
        {"empty matches cut away", {"\\b", "ab+a"},
         {{0, 0, 0}, {0, 3, 3}, {0, 4, 4}, {0, 7, 7}, {0, 8, 8}, {1, 8, 12}, {0, 12, 12}, {0, 13, 13},
          {0, 15, 15}}},
        {"listed twice", {"ab", "b", "ab"}, {{1, 4, 5}, {2, 5, 7}, {2, 8, 10}, {1, 10, 11}, {2, 13, 15}}},
        {"a dead one", {"aaa", "", "a"}, {{2, 0, 1}, {2, 1, 2}, {2, 2, 3}, {2, 5, 6}, {2, 8, 9}, {2, 11, 12},
                                            {2, 13, 14}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SearchPtr> searches, held;
        for (const char* q : c.queries) searches.push_back(*q ? make_search(q) : make_search("gone"));
        auto line = make_line(text, searches);
        for (size_t i = 0; i < searches.size(); ++i)
            if (!*c.queries[i]) searches[i].reset();
        std::vector<Span> expected;
        for (auto [i, s, e] : c.expected) expected.push_back(Span{searches[size_t(i)], s, e});
        EXPECT_EQ(spans_of(*line), expected);
        EXPECT_EQ(spans_of(*line, std::nullopt), reference_spans(text, searches));
        expect_sorted_apart(*spans_of(*line), text.size());
    }
}

// Random texts and searches, many of whose matches overlap, nest, touch, start together or are empty, up to a
// dozen searches on a line: the spans are those of the reference cut, sorted and apart.
TEST(HighlightSpans, RandomSearchesCutAsTheReference) {
    const char* queries[] = {"a", "b", "ab", "ba", "a+", "b+", "a*", "x*", "\\b", "aa|b", "(?i)A.b", "b.?a", "a b",
                             "[ab]{3}", "^a", "b$", " ", "a?", "ab*a", ".{5}", "^", "$", ".*", "\\B", "b*", "a|",
                             "(?:ab)*", "a.*"};
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        // An empty text has no spans at all.
        std::string text(1 + rng() % 40, 'a');
        for (char& ch : text) ch = "aab  b"[rng() % 6];
        std::vector<SearchPtr> searches;
        const size_t n = 1 + rng() % (round % 4 == 0 ? 12 : 5);
        for (size_t i = 0; i < n; ++i) {
            if (!searches.empty() && rng() % 8 == 0) searches.push_back(searches[rng() % searches.size()]);
            else searches.push_back(make_search(queries[rng() % std::size(queries)]));
        }
        auto line = make_line(text, searches);
        ASSERT_EQ(spans_of(*line), reference_spans(text, searches));
        expect_sorted_apart(*spans_of(*line), text.size());
    }
}
