/*
 * Tests how SearchSvc posts searches on a worker channel and picks a colour for each query text,
 * what state a new service starts with, and how FacetFilters matches and prunes lines. Each
 * SearchSvc call sends one message, and the helpers take the sent search back off the receiver so
 * its id, colour and query can be checked. The colour map read through util::colors() takes no
 * argument, so every test sees the same map. The colour tests therefore compare snapshots taken
 * before and after a call, or use query texts that no other test uses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/logs/facet_filters.hpp"
#include "core/logs/log_data.hpp"
#include "core/logs/search_svc.hpp"
#include "support/log_capture.hpp"

using namespace trelvan;
using trelvan::testing::LogCapture;

namespace {

// Dereferences the read handle and returns a copy, so a snapshot taken before a call stays fixed
// when it is compared after the call.
std::unordered_map<std::string, Color32> colors_snapshot() { return *util::colors().read(); }

// The search that the last send put on the channel.
SearchPtr sent_search(WorkerReceiver& rx) {
    // try_recv does not wait, so when nothing has been sent this helper returns nullptr instead of
    // blocking the test.
    auto msg = rx.try_recv();
    if (!msg) return nullptr;
    // Only an AddSearch message carries a search; any other kind of message is also reported as
    // nullptr.
    auto* add = std::get_if<worker_msg::AddSearch>(&*msg);
    return add ? add->search : nullptr;
}

// Builds one log line with content "x", a random id and a file source, then sets each given column
// to its value. An empty list gives a line with no columns, which the facet tests use as a line
// that lacks every filtered column.
LogDataPtr line_with(std::initializer_list<std::pair<const char*, const char*>> columns) {
    LogData::Init init;
    init.content = "x";
    init.id_bits = random_u64();
    init.source = file_line_source();
    auto line = LogData::create(std::move(init));
    for (auto [k, v] : columns) line->set_column(k, v);
    return line;
}

}  // namespace

// Two separate channels get the same query text. The colour must come from the shared map keyed by
// that text, while each search still gets its own id.
TEST(SearchColors, SameQueryGetsTheSameColourInEveryLog) {
    auto [tx1, rx1] = worker_channel();
    auto [tx2, rx2] = worker_channel();
    ASSERT_TRUE(SearchSvc::search(tx1, std::nullopt, "first", "same query text", std::nullopt));
    ASSERT_TRUE(SearchSvc::search(tx2, std::nullopt, "second", "same query text", std::nullopt));
    auto a = sent_search(rx1);
    auto b = sent_search(rx2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->color(), b->color());
    EXPECT_EQ(colors_snapshot().at("same query text"), a->color());
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->name(), "first");
    // With no icon argument, search() gives the new search this icon.
    EXPECT_EQ(a->icon(), U'\u23FA');
    EXPECT_TRUE(a->query.is_match("has same query text in it"));
}

// A given id and colour are used exactly as passed and bypass the shared map. Neither a text that
// is already known nor a new text adds to the map or changes it.
TEST(SearchColors, GivenColourAndIdAreUsedAndNothingIsRemembered) {
    auto [tx, rx] = worker_channel();
    ASSERT_TRUE(SearchSvc::search(tx, std::nullopt, "n", "remembered", std::nullopt));
    (void)sent_search(rx);
    const auto before = colors_snapshot();
    const Color32 given{1, 2, 3, 4};
    const Uuid id = Uuid::new_v4();
    ASSERT_TRUE(SearchSvc::search(tx, id, "edited", "remembered", given));
    ASSERT_TRUE(SearchSvc::search(tx, std::nullopt, "edited", "never seen before", given));
    auto edited = sent_search(rx);
    auto other = sent_search(rx);
    ASSERT_TRUE(edited && other);
    EXPECT_EQ(edited->id, id);
    EXPECT_EQ(edited->color(), given);
    EXPECT_EQ(other->color(), given);
    EXPECT_EQ(colors_snapshot(), before);
}

// A query that fails to compile returns an error that carries the regex message, and nothing is
// stored or sent.
TEST(SearchColors, InvalidQueryFailsAndChangesNothing) {
    auto [tx, rx] = worker_channel();
    const auto before = colors_snapshot();
    auto result = SearchSvc::search(tx, std::nullopt, "bad", "(unclosed", std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("missing )"), std::string::npos) << result.message();
    EXPECT_EQ(colors_snapshot(), before);
    // A length of 0 shows that the failure happened before anything was put on the channel.
    EXPECT_EQ(rx.len(), 0u);
}

// Over 2000 fresh texts, alpha must be 255 and each of r, g and b must lie in 100 to 200
// inclusive. Both ends of that range must also be drawn at least once.
TEST(SearchColors, RandomChannelsCoverOneHundredToTwoHundred) {
    auto [tx, rx] = bounded_channel<WorkerMsg>(5000);
    int lo = 255, hi = 0;
    // Each pass drains the one message it sent, so the queue never holds more than one message.
    for (int i = 0; i < 2000; ++i) {
        const std::string query = "random colour query " + std::to_string(i);
        ASSERT_TRUE(SearchSvc::search(tx, std::nullopt, "n", query, std::nullopt));
        const Color32 c = sent_search(rx)->color();
        EXPECT_EQ(c.a, 255);
        for (int channel : {int(c.r), int(c.g), int(c.b)}) {
            ASSERT_GE(channel, 100);
            ASSERT_LE(channel, 200);
            lo = std::min(lo, channel);
            hi = std::max(hi, channel);
        }
        EXPECT_EQ(colors_snapshot().at(query), c);
    }
    // lo and hi start outside the range, at 255 and 0, so these checks prove that 100 and 200 were
    // each produced.
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 200);
}

// Once the receiver is closed, add, remove and search all return failure. apply_facet_filters
// returns nothing and logs a single warning instead.
TEST(SearchSvcSend, OperationsFailOnceTheWorkerHasEnded) {
    // The capture is a shared instance, so it is cleared first so that only this test's records
    // are counted.
    LogCapture::instance().clear();
    auto [tx, rx] = worker_channel();
    auto search = std::make_shared<Search>(Uuid::new_v4(), "n", Regex::must("x"), kSearchIcon, Color32{});
    ASSERT_TRUE(SearchSvc::add_search(tx, search));
    ASSERT_TRUE(SearchSvc::remove_search(tx, search));
    // While the channel is open, both sends succeed and queue one message each.
    ASSERT_EQ(rx.len(), 2u);
    rx.close();

    EXPECT_FALSE(SearchSvc::add_search(tx, search));
    EXPECT_FALSE(SearchSvc::remove_search(tx, search));
    EXPECT_FALSE(SearchSvc::search(tx, std::nullopt, "n", "closed channel query", std::nullopt));
    // The length must be 0 even though two messages were queued before close(), and none of the
    // failed sends may add one.
    EXPECT_EQ(tx.len(), 0u);
    SearchSvc::apply_facet_filters(tx, FacetFilters{});

    const auto records = LogCapture::instance().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "trelvan::kube_svc");
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    // The warning must start with this prefix, and the next check requires some error text after
    // it.
    EXPECT_EQ(records[0].message.rfind("Failed to apply facet filters: ", 0), 0u) << records[0].message;
    EXPECT_GT(records[0].message.size(), std::string("Failed to apply facet filters: ").size());
}

// A service built from searches a and b lists both in order and gives each an empty findings list.
// The facet view and filtering start off, and the timeline and facet data start empty.
TEST(SearchSvcState, StartsWithTheFirstSearchesAndAppendsTwins) {
    auto [tx, rx] = worker_channel();
    auto a = std::make_shared<Search>(Uuid::new_v4(), "a", Regex::must("a"), kSearchIcon, Color32{});
    auto b = std::make_shared<Search>(Uuid::new_v4(), "b", Regex::must("b"), kSearchIcon, Color32{});
    SearchSvc svc(tx, {a, b});
    EXPECT_EQ(svc.searches, (std::vector<SearchPtr>{a, b}));
    ASSERT_EQ(svc.findings.size(), 2u);
    EXPECT_TRUE(svc.findings.at(a).empty());
    EXPECT_TRUE(svc.findings.at(b).empty());
    EXPECT_FALSE(svc.show_facet_view);
    EXPECT_FALSE(svc.facet_filter_active);
    EXPECT_TRUE(svc.timeline_data.counts.empty());
    EXPECT_TRUE(svc.facet_data.read()->values.empty());

    auto line = line_with({});
    // twin shares a's id but is a separate object with its own name.
    auto twin = std::make_shared<Search>(a->id, "twin", Regex::must("a"), kSearchIcon, Color32{});
    // The twin is appended to searches, yet findings stays at two entries and a's list receives
    // the line. So findings treats searches with equal ids as one key.
    svc.add_search_with_findings(twin, {line});
    EXPECT_EQ(svc.searches, (std::vector<SearchPtr>{a, b, twin}));
    EXPECT_EQ(svc.findings.size(), 2u);
    EXPECT_EQ(svc.findings.at(a), (LogList{line}));

    // Fills both parts of the timeline by hand, so clear() has something to empty in counts and in
    // minutes.
    svc.timeline_data.counts[a][60] = 2;
    svc.timeline_data.minutes.insert(60);
    svc.timeline_data.clear();
    EXPECT_TRUE(svc.timeline_data.counts.empty());
    EXPECT_TRUE(svc.timeline_data.minutes.empty());
    svc.facet_data.write()->values["Pod"]["p"] = 1;
    svc.facet_data.write()->clear();
    EXPECT_TRUE(svc.facet_data.read()->values.empty());
}

// Level allows ERROR or WARN, and Pod allows a. A line passes only when every filtered column
// holds one of its allowed values. A missing column fails, and values are compared
// case-sensitively.
TEST(FacetFiltersMatches, AndAcrossColumnsOrWithinOne) {
    FacetFilters filters;
    filters.filters["Level"] = {{"ERROR", true}, {"WARN", true}};
    filters.filters["Pod"] = {{"a", true}};
    filters.column_counts = {{"Level", 2}, {"Pod", 1}};
    filters.active_count = 3;
    struct Case {
        const char* name;
        LogDataPtr line;
        bool passes;
    };
    const Case cases[] = {
        {"WARN on a", line_with({{"Level", "WARN"}, {"Pod", "a"}}), true},
        {"ERROR on a", line_with({{"Level", "ERROR"}, {"Pod", "a"}}), true},
        {"WARN on b", line_with({{"Level", "WARN"}, {"Pod", "b"}}), false},
        {"INFO on a", line_with({{"Level", "INFO"}, {"Pod", "a"}}), false},
        {"no Level value", line_with({{"Pod", "a"}}), false},
        {"value differs in case", line_with({{"Level", "warn"}, {"Pod", "a"}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(filters.matches(*c.line), c.passes) << c.name;
}

// An active count of 0 lets every line pass, whatever the filters hold. With a positive count, an
// empty filter map rejects the line, and so does any column whose value map is empty. The bool
// stored with each value is not consulted by matches().
TEST(FacetFiltersMatches, CountsAndEmptyMaps) {
    auto plain = line_with({});
    auto error = line_with({{"Level", "ERROR"}});

    FacetFilters none;
    none.filters["Level"] = {{"WARN", true}};
    EXPECT_TRUE(none.matches(*plain)) << "an active count of 0 lets every line pass";

    FacetFilters empty_filters;
    empty_filters.active_count = 1;
    EXPECT_FALSE(empty_filters.matches(*error));

    FacetFilters empty_column;
    empty_column.filters["Level"] = {{"ERROR", true}};
    empty_column.filters["Pod"] = {};
    empty_column.active_count = 1;
    EXPECT_FALSE(empty_column.matches(*error));

    FacetFilters flags_ignored;
    flags_ignored.filters["Level"] = {{"ERROR", false}};
    flags_ignored.active_count = 1;
    EXPECT_TRUE(flags_ignored.matches(*error));
}

// clear_inactive removes each value set to false, then any column left empty, including one that
// was already empty. It leaves column_counts and active_count as they were.
TEST(FacetFiltersClearInactive, DropsDisabledValuesAndEmptiedColumns) {
    FacetFilters f;
    f.filters["Level"] = {{"ERROR", true}, {"WARN", false}};
    f.filters["Pod"] = {{"a", false}, {"b", false}};
    f.filters["Empty"] = {};
    f.column_counts = {{"Level", 1}, {"Pod", 0}};
    f.active_count = 5;
    // The copy still has all three columns afterwards, which shows that the filter maps are
    // copied, not shared.
    FacetFilters copy = f;
    f.clear_inactive();
    ASSERT_EQ(f.filters.size(), 1u);
    EXPECT_EQ(f.filters.at("Level"), (std::unordered_map<std::string, bool>{{"ERROR", true}}));
    EXPECT_EQ(f.column_counts, copy.column_counts);
    EXPECT_EQ(f.active_count, 5);
    EXPECT_EQ(copy.filters.size(), 3u) << "a copy is deep";
}
