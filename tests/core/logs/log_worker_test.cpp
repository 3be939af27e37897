/*
 * Exercises the log worker, which turns reader and UI messages into several results: a time-sorted
 * line list, a filtered list, search findings, per-minute counts and facet counts. The LogWorker
 * fixture opens a real stream and plays both reader and UI. It sends WorkerMsg values through the
 * captured sender, waits on a counter the worker bumps after handling a message, then reads the
 * shared lists and the search service under their read locks. The WorkerLoop fixture runs
 * log_processor on its own thread over a channel filled beforehand, to pin down chunking and
 * ending. Many tests compare two routes to one result, and others hold locks to probe stalls,
 * deadlocks and shutdown order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "core/base/util.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/log_worker.hpp"
#include "core/logs/search_svc.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

using namespace trelvan;
using namespace std::chrono_literals;
using trelvan::testing::LogCapture;

namespace {

// Each search gets a fresh random id, and its display name falls back to the query text when none
// is given, so two searches over one query are still distinct objects compared by pointer.
SearchPtr make_search(const std::string& query, std::string name = {}) {
    return std::make_shared<Search>(Uuid::new_v4(), name.empty() ? query : std::move(name), Regex::must(query),
                                    kSearchIcon, Color32{});
}

// "2024-05-01T10:MM:SS.000000000Z text"
std::string stamped(int minute, int second, std::string_view text) {
    // With two-digit fields the prefix is about 31 characters, well inside 64, and snprintf
    // truncates instead of overrunning if a field ever grows.
    char buf[64];
    std::snprintf(buf, sizeof buf, "2024-05-01T10:%02d:%02d.000000000Z ", minute, second);
    // The text goes after the prefix's trailing space, so an empty text yields a line ending in "Z
    // ", which the "Z $" query below relies on.
    return buf + std::string(text);
}

// Epoch nanoseconds of the time stamped() writes. The base constant must be the epoch seconds of
// the hour stamped() prints, since parsed timestamps are compared against it; for example
// nanos_at(0, 1) is (base + 1) * 1e9.
int64_t nanos_at(int minute, int second) { return (1714557600LL + minute * 60 + second) * 1'000'000'000LL; }
// In seconds, not nanoseconds, because per-minute timeline counts are keyed by a minute's starting
// second; minute_start(3) is base + 180.
int64_t minute_start(int minute) { return 1714557600LL + minute * 60; }

using trelvan::testing::wait_until;

// Copies each line's content into a string so whole lists compare with EXPECT_EQ and print
// readably when they differ.
std::vector<std::string> contents(const LogList& list) {
    std::vector<std::string> out;
    for (const auto& line : list) out.emplace_back(line->content());
    return out;
}

// Enables each given value of one column, and sets both the column's count and the total active
// count to the number of values; filter_on("Pod", {"a"}) thus has one enabled value and counts of
// 1. A value given twice is stored once but counted twice.
FacetFilters filter_on(std::string column, std::vector<std::string> values) {
    FacetFilters f;
    for (auto& v : values) f.filters[column][v] = true;
    f.column_counts[column] = uint16_t(values.size());
    f.active_count = uint16_t(values.size());
    return f;
}

}  // namespace

// One open log with the real worker; the test plays the reader (and the UI) on its own thread.
class LogWorker : public ::testing::Test {
protected:
    // The capture is process-wide, so it is emptied per test; otherwise counts of "Closing stream"
    // or "Starting log stream" would carry over from earlier tests.
    void SetUp() override { LogCapture::instance().clear(); }
    void TearDown() override { close(); }

    // The change callback captures the shared counter by value, which keeps the counter alive as
    // long as the worker holds the callback. The parts callback hands back the sender, a
    // stop-signal subscription and the stopped flag, which tests use to send and to watch
    // shutdown. is_k8s selects pod logs, which get Pod and Container facets.
    void open(bool is_k8s, std::vector<SearchPtr> first = {}) {
        stream_ = open_log_stream(kube_, std::move(first), [changes = changes_] { ++*changes; }, is_k8s,
                                  [this](const LogStreamParts& parts) {
                                      sender_.emplace(parts.sender);
                                      stop_.emplace(parts.stop.subscribe());
                                      stopped_ = parts.stopped;
                                  });
        // The shared handles are copied out so the lists and service stay readable after close()
        // resets stream_.
        lines_ = stream_->lines;
        filtered_ = stream_->filtered_lines;
        svc_ = stream_->search_svc;
    }

    // Resetting the stream data starts shutdown, and the worker's "Closing stream" log message is
    // the only sign here that it ended. On timeout the process aborts instead of letting later
    // tests run beside a worker that is still going.
    void close() {
        if (!stream_) return;
        stream_.reset();
        if (!LogCapture::instance().wait_for("Closing stream", 120s)) {
            ADD_FAILURE() << "the worker did not end";
            std::abort();
        }
    }

    // Sends as a reader or the UI does and waits until the worker has handled the message.
    void send(WorkerMsg msg) {
        // The counter is read before sending, so any bump after the send counts as this message
        // being handled; this holds only while no other message is in flight.
        const int before = changes_->load();
        ASSERT_TRUE(sender_->send(std::move(msg)));
        ASSERT_TRUE(wait_until([&] { return changes_->load() > before; }));
    }
    void line(std::string text, std::string pod = {}, std::string container = {}) {
        // With neither pod nor container the line comes from a file source; otherwise it comes
        // from a pod source, which is what gives it Pod and Container columns.
        auto source = pod.empty() && container.empty()
                          ? file_line_source()
                          : line_source(std::move(pod), std::move(container));
        send(worker_msg::LogLine{RawLogLine{std::move(source), std::move(text)}});
    }

    std::vector<std::string> all_contents() { return contents(*lines_->read()); }
    std::vector<std::string> filtered_contents() { return contents(*filtered_->read()); }
    // Returns a copy taken under the service read lock, so the lock is released before the caller
    // inspects it; a search the service doesn't know yields an empty list.
    LogList findings_of(const SearchPtr& s) {
        auto svc = svc_->read();
        auto it = svc->findings.find(s);
        return it == svc->findings.end() ? LogList{} : it->second;
    }
    // Keys are minute_start seconds and values are match counts; the result is empty for a search
    // with no counted matches.
    std::unordered_map<int64_t, int32_t> counts_of(const SearchPtr& s) {
        auto svc = svc_->read();
        auto it = svc->timeline_data.counts.find(s);
        return it == svc->timeline_data.counts.end() ? std::unordered_map<int64_t, int32_t>{} : it->second;
    }

    // The kube_svc logger is where failures to stop are reported (see
    // StopSequenceReportsWhatIsAlreadyGone).
    KubeSvc kube_{2};
    // The worker's change callback increments this; send() and many waits compare it against an
    // earlier reading.
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(0);
    // Empty until the parts callback runs inside open_log_stream.
    std::optional<WorkerSender> sender_;
    std::optional<StopReceiver> stop_;
    StoppedFlag stopped_;
    // Holding this keeps the stream open; resetting it is how close() and several tests begin
    // shutdown.
    std::unique_ptr<LogStreamData> stream_;
    SharedLines lines_, filtered_;
    SharedSearchSvc svc_;
};

// Searches given at open keep their order, and each already has a findings entry before any line
// arrives; facet filtering and the facet view start off.
TEST_F(LogWorker, OpensWithTheGivenSearchesInOrder) {
    auto errors = make_search("(?i)error", "Errors");
    auto warnings = make_search("(?i)warn", "Warnings");
    open(false, {errors, warnings});
    auto svc = svc_->read();
    EXPECT_EQ(svc->searches, (std::vector<SearchPtr>{errors, warnings}));
    EXPECT_EQ(svc->findings.size(), 2u);
    EXPECT_FALSE(svc->facet_filter_active);
    EXPECT_FALSE(svc->show_facet_view);
}

// Lines sort by timestamp, with arrival order breaking ties. "carried error" has no timestamp and
// inherits the 00:01 of "a", so it sits between "a" and "a2". Findings stay in arrival order. Only
// "b error" is counted per minute, because a carried line has no date of its own, which gives
// {minute 0: 1}. With no filter applied, the filtered list stays empty.
TEST_F(LogWorker, LinesAreSortedWhileUnfilteredListStaysEmpty) {
    auto errors = make_search("error");
    open(false, {errors});
    line(stamped(0, 2, "b error"));
    line(stamped(0, 1, "a"));
    line("carried error");
    line(stamped(0, 1, "a2"));
    EXPECT_EQ(all_contents(), (std::vector<std::string>{"a", "carried error", "a2", "b error"}));
    EXPECT_TRUE(filtered_->read()->empty());
    EXPECT_EQ(contents(findings_of(errors)), (std::vector<std::string>{"b error", "carried error"}));
    EXPECT_EQ(lines_->read()->at(1)->timestamp(), nanos_at(0, 1));
    EXPECT_EQ(counts_of(errors), (std::unordered_map<int64_t, int32_t>{{minute_start(0), 1}}));
}

// Before any timestamped line arrives, lines have no timestamp and keep arrival order; after
// "three" at 00:00, "four" inherits that time and follows it.
TEST_F(LogWorker, FirstLinesWithoutTimestampKeepArrivalOrder) {
    open(false);
    line("one");
    line("two");
    line(stamped(0, 0, "three"));
    line("four");
    EXPECT_EQ(all_contents(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_FALSE(lines_->read()->at(1)->timestamp());
    EXPECT_EQ(lines_->read()->at(3)->timestamp(), nanos_at(0, 0));
}

// A timestamp past the range the list sorts by is stored as 0, so the far line and the line
// carried after it sort before "now". The per-minute count still uses the parsed time, so its one
// bucket is the far minute's start. Both lines are findings, but only the far line is counted.
TEST_F(LogWorker, FarFutureLineSortsWithTheEpochAndCountsInItsOwnMinute) {
    auto far = make_search("far");
    open(false, {far});
    line(stamped(0, 0, "now"));
    line("2300-01-01T00:00:30.000000000Z far future");
    line("follows far");
    EXPECT_EQ(all_contents(), (std::vector<std::string>{"far future", "follows far", "now"}));
    EXPECT_EQ(lines_->read()->at(1)->timestamp(), 0);
    EXPECT_EQ(counts_of(far).size(), 1u);
    EXPECT_EQ(counts_of(far).begin()->first, DateTime::parse_rfc3339("2300-01-01T00:00:00Z")->secs);
    EXPECT_EQ(findings_of(far).size(), 2u);
}

// An empty filter set is not active, yet applying it fills the filtered list in the current order
// (a, b). Later lines are appended there rather than inserted, so "early" is first in the full
// list but last in the filtered one.
TEST_F(LogWorker, FiltersWithNoActiveValueListEveryLineAndAppendLaterOnes) {
    open(false);
    line(stamped(0, 2, "b"));
    line(stamped(0, 1, "a"));
    send(worker_msg::ApplyFacetFilters{FacetFilters{}});
    EXPECT_FALSE(svc_->read()->facet_filter_active);
    EXPECT_EQ(filtered_contents(), (std::vector<std::string>{"a", "b"}));

    line(stamped(0, 0, "early"));
    EXPECT_EQ(all_contents(), (std::vector<std::string>{"early", "a", "b"}));
    EXPECT_EQ(filtered_contents(), (std::vector<std::string>{"a", "b", "early"}));
}

TEST_F(LogWorker, FacetFiltersDecideWhatCountsAndWhatIsListed) {
    auto errors = make_search("error");
    open(true, {errors});
    line(stamped(0, 0, "error one"), "a", "app");
    line(stamped(1, 0, "error two"), "b", "app");
    // With the Pod filter on, findings, counts and timeline minutes are rebuilt from passing lines
    // only, so pod b's minute-1 line appears in none of them.
    send(worker_msg::ApplyFacetFilters{filter_on("Pod", {"a"})});
    EXPECT_TRUE(svc_->read()->facet_filter_active);
    EXPECT_EQ(filtered_contents(), (std::vector<std::string>{"error one"}));
    EXPECT_EQ(contents(findings_of(errors)), (std::vector<std::string>{"error one"}));
    EXPECT_EQ(counts_of(errors), (std::unordered_map<int64_t, int32_t>{{minute_start(0), 1}}));
    EXPECT_EQ(svc_->read()->timeline_data.minutes, (std::unordered_set<int64_t>{minute_start(0)}));

    // Lines arriving under the filter all enter the full list, but only pod a's reach the filtered
    // list, findings and counts.
    line(stamped(2, 0, "error three"), "b", "app");
    line(stamped(3, 0, "error four"), "a", "app");
    EXPECT_EQ(all_contents().size(), 4u);
    EXPECT_EQ(filtered_contents(), (std::vector<std::string>{"error one", "error four"}));
    EXPECT_EQ(contents(findings_of(errors)), (std::vector<std::string>{"error one", "error four"}));
    EXPECT_EQ(counts_of(errors), (std::unordered_map<int64_t, int32_t>{{minute_start(0), 1}, {minute_start(3), 1}}));

    // Disabled values are dropped before use: this set filters nothing.
    FacetFilters off = filter_on("Pod", {"a"});
    // With the one value disabled and active_count zero, the set is inactive and everything
    // returns: all four lines are listed and found.
    off.filters["Pod"]["a"] = false;
    off.active_count = 0;
    send(worker_msg::ApplyFacetFilters{off});
    EXPECT_FALSE(svc_->read()->facet_filter_active);
    EXPECT_EQ(filtered_contents().size(), 4u);
    EXPECT_EQ(findings_of(errors).size(), 4u);
}

TEST_F(LogWorker, FilterRebuildIsSkippedWhenTheLinesStayLocked) {
    auto errors = make_search("error");
    open(true, {errors});
    line(stamped(0, 0, "error one"), "a", "app");
    {
        // While the test holds the write lock, the worker cannot read the lines to rebuild. The
        // 60s wait allows for the worker to wait on the lock before giving up and still reporting
        // the message as handled.
        auto held = lines_->write();  // a long "Clear log data", say
        const int before = changes_->load();
        ASSERT_TRUE(sender_->send(worker_msg::ApplyFacetFilters{filter_on("Pod", {"a"})}));
        ASSERT_TRUE(wait_until([&] { return changes_->load() > before; }, 60s));
    }
    // The filter is recorded as active, but nothing was rebuilt: the filtered list and findings
    // stay empty (the search's entry survives), and no timeline minute is marked.
    EXPECT_TRUE(svc_->read()->facet_filter_active);
    EXPECT_TRUE(filtered_->read()->empty());
    EXPECT_TRUE(findings_of(errors).empty());
    EXPECT_TRUE(svc_->read()->findings.contains(errors));
    EXPECT_TRUE(svc_->read()->timeline_data.minutes.empty());

    // The filters still apply to lines that come later.
    line(stamped(0, 1, "error two"), "a", "app");
    line(stamped(0, 2, "error three"), "b", "app");
    EXPECT_EQ(filtered_contents(), (std::vector<std::string>{"error two"}));
    EXPECT_EQ(contents(findings_of(errors)), (std::vector<std::string>{"error two"}));
}

// Each query runs twice: as a search present when the lines arrive and as one added over them. Both mark the
// same lines, whatever the form of the line's timestamp prefix.
TEST_F(LogWorker, ASearchFindsTheSameLinesWheneverItIsAdded) {
    const std::vector<std::string> raw = {
        stamped(0, 0, "error disk full"),
        stamped(0, 1, "FATAL out of memory"),
        stamped(0, 2, "failed"),
        "2024-05-01T10:00:03.000000000Z\tWARN a tab after the timestamp",
        "[a] 2024-05-01T10:00:04.000000000Z text before the timestamp error here",
        "2024-05-01T10:00:05,000000000Z a comma: no timestamp error ",
        "2024-05-01T10:00:06.000000000Z first part\nsecond part error x",
        "2024-05-01T10:00:07.123456789Z error at a fraction",
        "no timestamp at all",
        stamped(0, 8, ""),
    };
    // The expected results come from matching the raw text, so queries touching the timestamp
    // prefix, the separator or the fraction only agree if both routes search the whole raw line,
    // not just the content.
    const std::vector<std::string> queries = {
        R"(.*\s((?i)error|fatal|failed(?-i))\s.*)",
        R"(.*\s((?i)warn(?-i))\s.*)",
        "^2024",
        "Z error",
        "T10:00:0[1-4]",
        "^\\[a\\] 2024",
        "second part",
        "\\.123456789Z",
        "^error",
        "Z $",
        "^no",
    };
    std::vector<SearchPtr> first, later;
    // Name prefixes keep first and later apart; the later searches also get ids of their own.
    for (const auto& q : queries) first.push_back(make_search(q, "first " + q));
    open(false, first);
    for (const auto& text : raw) line(text);
    // Every raw entry, including the one with an embedded newline, must become exactly one line.
    ASSERT_EQ(lines_->read()->size(), raw.size());
    for (const auto& q : queries) {
        later.push_back(make_search(q, "later " + q));
        // Each AddSearch goes through send(), which waits for the worker, so every later search
        // has run over all lines before the checks.
        send(worker_msg::AddSearch{later.back()});
    }
    for (size_t k = 0; k < queries.size(); ++k) {
        SCOPED_TRACE(queries[k]);
        const Regex query = Regex::must(queries[k]);
        size_t expected = 0;
        // With no filter every match is a finding, so the expected count is the number of raw
        // strings the regex matches.
        for (const auto& text : raw) expected += query.is_match(text);
        EXPECT_EQ(findings_of(first[k]).size(), expected);
        EXPECT_EQ(findings_of(later[k]).size(), expected);
        EXPECT_EQ(counts_of(later[k]), counts_of(first[k]));
        for (const auto& l : *lines_->read()) {
            SCOPED_TRACE(std::string(l->content()));
            bool has_first = false, has_later = false;
            // matches() holds weak references; a line must be marked by the later search exactly
            // when it is marked by the first.
            for (const auto& m : l->matches()) {
                has_first = has_first || m.lock() == first[k];
                has_later = has_later || m.lock() == later[k];
            }
            EXPECT_EQ(has_later, has_first);
        }
    }
    // What a search sees of each line is the line as it was read.
    std::vector<std::string> seen;
    std::string buffer;
    // buffer is scratch for search_text, and each result is copied into a string before the next
    // call reuses it. Both sides are sorted because the list is in time order, not arrival order.
    for (const auto& l : *lines_->read()) seen.emplace_back(l->search_text(buffer));
    std::vector<std::string> sorted_raw = raw;
    std::sort(sorted_raw.begin(), sorted_raw.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, sorted_raw);
}

// A search added after the lines marks only "world" and gives one span starting at 0, so span
// offsets count from the content, which excludes the timestamp prefix.
TEST_F(LogWorker, AddedSearchHighlightsItsMatchesInTheContent) {
    open(false);
    line(stamped(0, 0, "hello"));
    line(stamped(0, 1, "world"));
    auto word = make_search("world");
    send(worker_msg::AddSearch{word});
    EXPECT_EQ(contents(findings_of(word)), (std::vector<std::string>{"world"}));
    const LogDataPtr hit = lines_->read()->at(1);
    ASSERT_EQ(hit->matches().size(), 1u);
    auto spans = hit->extract_search_matches(std::nullopt, false);
    ASSERT_EQ((*spans)->size(), 1u);
    EXPECT_EQ((*spans)->front().start, 0u);
}

// "T10:00" lies in each line's timestamp prefix, so both lines are marked and found, but no span
// is drawn, since the hit lies outside the content.
TEST_F(LogWorker, SearchPresentFromTheStartMatchesTheTimestampPrefix) {
    auto prefix = make_search("T10:00");
    open(false, {prefix});
    line(stamped(0, 0, "hello"));
    line(stamped(0, 1, "world"));
    for (const auto& l : *lines_->read()) EXPECT_EQ(l->matches().size(), 1u);
    EXPECT_EQ(findings_of(prefix).size(), 2u);
    auto spans = lines_->read()->at(0)->extract_search_matches(std::nullopt, false);
    EXPECT_TRUE((*spans)->empty());
}

// A search added under a Pod filter lists only passing lines as findings, but counts matches from
// every pod per minute (minutes 0 and 1). It leaves the set of timeline minutes unchanged and
// still marks the filtered-out line.
TEST_F(LogWorker, SearchAddedUnderFiltersCountsEveryMatchButListsPassingOnes) {
    open(true);
    line(stamped(0, 0, "disk a"), "a", "app");
    line(stamped(1, 0, "disk b"), "b", "app");
    line(stamped(2, 0, "other a"), "a", "app");
    send(worker_msg::ApplyFacetFilters{filter_on("Pod", {"a"})});
    const auto minutes_before = svc_->read()->timeline_data.minutes;

    auto disk = make_search("disk");
    send(worker_msg::AddSearch{disk});
    EXPECT_EQ(contents(findings_of(disk)), (std::vector<std::string>{"disk a"}));
    EXPECT_EQ(counts_of(disk), (std::unordered_map<int64_t, int32_t>{{minute_start(0), 1}, {minute_start(1), 1}}));
    EXPECT_EQ(svc_->read()->timeline_data.minutes, minutes_before);
    EXPECT_EQ(lines_->read()->at(1)->matches().size(), 1u);
}

// A run shorter than a part with more lines queued behind it (a small batch, then one too big to take in
// the same tick) is shared out with the helpers like a long one; every line arrives, in order, with its
// search counted.
TEST_F(LogWorker, AShortRunWithLinesWaitingBehindItIsSharedOut) {
    auto errors = make_search("error", "Errors");
    open(true, {errors});
    const auto source = line_source("a", "app");
    std::vector<WorkerMsg> msgs;
    int next = 0;
    for (const int size : {1500, 4500, 300}) {
        LineBatch batch{source, {}, {}};
        for (int i = 0; i < size; ++i, ++next)
            batch.append(stamped(next / 1200, (next / 20) % 60, (next % 3 == 0 ? "error " : "ok ") + std::to_string(next)));
        msgs.emplace_back(worker_msg::LogLines{std::move(batch)});
    }
    size_t sent = 0;
    // The three batches are queued at once; completion is judged by total line count rather than
    // change notices.
    ASSERT_TRUE(sender_->send_all(msgs, sent));
    ASSERT_TRUE(wait_until([&] { return lines_->read()->size() == size_t(next); }, 60s));
    auto all = lines_->read();
    // Each line must sit at the index its number names.
    for (int i = 0; i < next; ++i) ASSERT_TRUE(all->at(size_t(i))->content().ends_with(" " + std::to_string(i))) << i;
    // Multiples of 3 below next: with next = 6300 that is (6300 + 2) / 3 = 2100 findings.
    EXPECT_EQ(findings_of(errors).size(), size_t((next + 2) / 3));
}

// Lines packed in batches (as the readers send them) end up exactly as the same lines sent one by one:
// order, dating of lines without a timestamp, findings, per-minute counts, facet counts and highlights.
TEST_F(LogWorker, BatchesOfLinesGiveWhatLinesOneByOneGive) {
    auto a = line_source("a", "app");
    auto b = line_source("b", "side");
    std::vector<std::pair<LineSourcePtr, std::string>> input;
    for (int i = 0; i < 3000; ++i) {
        std::string text = (i % 5 == 0 ? "error " : "ok ") + std::to_string(i);
        // When i % 9 == 4 the line has no timestamp and is dated from the line before. Every 17th
        // line jumps three minutes ahead, so sorting really moves lines, and the minute wraps at
        // 60.
        if (i % 9 != 4) text = stamped((i / 100 + (i % 17 == 0 ? 3 : 0)) % 60, i % 60, text);
        // The source switches every 250 lines between pod a and pod b.
        input.emplace_back((i / 250) % 2 ? b : a, std::move(text));
    }
    struct Outcome {
        std::vector<std::string> contents;
        std::vector<std::optional<int64_t>> timestamps;
        std::vector<std::string> found;
        std::unordered_map<int64_t, int32_t> counts;
        FacetData facets;
        size_t spans = 0;
    };
    auto run = [&](bool batched) {
        auto errors = make_search("error", "Errors");
        open(true, {errors});
        std::vector<WorkerMsg> msgs;
        for (size_t i = 0; i < input.size(); ++i) {
            const auto& [source, text] = input[i];
            if (!batched || i % 250 == 7) {  // single lines among the batches
                msgs.emplace_back(worker_msg::LogLine{RawLogLine{source, text}});
                continue;
            }
            auto* open_batch = msgs.empty() ? nullptr : std::get_if<worker_msg::LogLines>(&msgs.back());
            // A new batch starts when the last message isn't a batch, when the source changes, or
            // when the batch already holds 100 lines.
            if (!open_batch || open_batch->batch.source != source || open_batch->batch.size() == 100) {
                msgs.emplace_back(worker_msg::LogLines{LineBatch{source, {}, {}}});
                open_batch = &std::get<worker_msg::LogLines>(msgs.back());
            }
            open_batch->batch.append(text);
        }
        size_t sent = 0;
        EXPECT_TRUE(sender_->send_all(msgs, sent));
        EXPECT_TRUE(wait_until([&] { return lines_->read()->size() == input.size(); }, 60s));
        Outcome out;
        for (const auto& l : *lines_->read()) {
            out.contents.emplace_back(l->content());
            out.timestamps.push_back(l->timestamp());
            if (auto spans = l->extract_search_matches(std::nullopt, false)) out.spans += (*spans)->size();
        }
        out.found = contents(findings_of(errors));
        out.counts = counts_of(errors);
        out.facets = *svc_->read()->facet_data.read();
        // Each run closes its stream and clears the capture, so the second open() starts fresh and
        // close() waits for its own "Closing stream".
        close();
        LogCapture::instance().clear();
        return out;
    };
    const Outcome one_by_one = run(false);
    const Outcome batched = run(true);
    EXPECT_EQ(batched.contents, one_by_one.contents);
    EXPECT_EQ(batched.timestamps, one_by_one.timestamps);
    EXPECT_EQ(batched.found, one_by_one.found);
    EXPECT_EQ(batched.counts, one_by_one.counts);
    EXPECT_EQ(batched.facets.values, one_by_one.facets.values);
    EXPECT_EQ(batched.spans, one_by_one.spans);
    // Every fifth of 3000 lines is an error: 600 findings with no filter.
    EXPECT_EQ(one_by_one.found.size(), 600u);
    // Pod b gets the odd-numbered 250-line runs, six of twelve, so 1500 lines.
    EXPECT_EQ(batched.facets.values.at("Pod").at("b"), 1500u);
}

// A search added to a long log is worked out in slices side by side; it must give what one pass over the
// lines in list order gives: findings in line order, counts per minute, a highlight on every hit.
TEST_F(LogWorker, SearchOverALongLogGivesWhatAPassInLineOrderGives) {
    open(true);
    constexpr int kLines = 30000;
    auto a = line_source("a", "app");
    auto b = line_source("b", "app");
    std::vector<WorkerMsg> msgs;
    for (int i = 0; i < kLines; ++i) {
        // Lines get alpha on multiples of 7 and BeTa on multiples of 3, both on multiples of 21,
        // and the number always comes last.
        std::string text = (i % 7 == 0 ? "alpha " : "") + std::string(i % 3 == 0 ? "BeTa " : "") + std::to_string(i);
        // Out of time order now and then, and every 11th line carries the timestamp of the line before.
        if (i % 11 != 5) text = stamped((i / 500 + (i % 13 == 0 ? 7 : 0)) % 60, (i / 10) % 60, text);
        // Pod a gets the lines with i % 4 == 1, a quarter of them; the rest go to pod b.
        msgs.emplace_back(worker_msg::LogLine{RawLogLine{i % 4 == 1 ? a : b, std::move(text)}});
    }
    size_t sent = 0;
    ASSERT_TRUE(sender_->send_all(msgs, sent));
    ASSERT_TRUE(wait_until([&] { return lines_->read()->size() == size_t(kLines); }, 60s));
    // A snapshot in sorted order, fixed from here on because no more lines are sent.
    const std::vector<LogDataPtr> all(lines_->read()->begin(), lines_->read()->end());
    // These are the timeline minutes before any search is added; adding searches must leave them
    // as they are.
    const auto minutes = svc_->read()->timeline_data.minutes;

    struct Case {
        const char* query;
        bool only_pod_a;
    };
    const Case cases[] = {
        {"alpha", false}, {"(?i)beta", false}, {"\\d+$", false}, {"no such text", false},
        {"alpha", true},  {"(?i)beta \\d", true},
    };
    bool filtered = false;
    std::vector<SearchPtr> added;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + (c.only_pod_a ? " under filter" : ""));
        // The worker handles messages in order, so waiting for the search to be in the service also waits
        // for the filters (a change notice of the lines' last run may still be on its way).
        if (c.only_pod_a != filtered) {
            // Sent without waiting; the note above explains why the later wait also covers this.
            ASSERT_TRUE(sender_->send(worker_msg::ApplyFacetFilters{c.only_pod_a ? filter_on("Pod", {"a"}) : FacetFilters{}}));
            filtered = c.only_pod_a;
        }
        const Regex query = Regex::must(c.query);
        std::vector<const LogData*> expected_found;
        std::unordered_map<int64_t, int32_t> expected_counts;
        std::string buffer;
        // The reference result is one pass in list order. Findings respect the Pod filter, while
        // counts cover every matching line that has its own date_time, whatever the filter.
        for (const auto& l : all) {
            if (!query.is_match(l->search_text(buffer))) continue;
            if (!c.only_pod_a || l->column("Pod") == "a") expected_found.push_back(l.get());
            if (auto dt = l->date_time()) ++expected_counts[util::minute_bucket(*dt)];
        }

        auto search = make_search(c.query);
        ASSERT_TRUE(sender_->send(worker_msg::AddSearch{search}));
        ASSERT_TRUE(wait_until([&] {
            auto svc = svc_->read();
            return std::find(svc->searches.begin(), svc->searches.end(), search) != svc->searches.end();
        }));
        std::vector<const LogData*> found;
        for (const auto& l : findings_of(search)) found.push_back(l.get());
        EXPECT_EQ(found, expected_found);
        EXPECT_EQ(counts_of(search), expected_counts);
        EXPECT_EQ(svc_->read()->timeline_data.minutes, minutes);
        size_t wrong = 0;
        for (const auto& l : all) {
            const auto m = l->matches();
            // The newest search is the last weak reference in matches(), so a line counts as
            // marked only when its last match is this search.
            const bool marked = !m.empty() && m.back().lock() == search;
            if (marked != query.is_match(l->search_text(buffer))) ++wrong;
            if (!marked) continue;
            // Nothing is kept for a line until a row asks for its spans.
            const bool cached = l->has_search_match_cache();
            auto spans = l->extract_search_matches(std::nullopt, false);
            // A marked line counts as wrong if it already had a cache before any row asked, or if
            // extraction yields no span for this search.
            const bool lit = !cached && std::any_of((*spans)->begin(), (*spans)->end(),
                                                    [&](const SearchMatch& s) { return s.search.lock() == search; });
            if (!lit) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        added.push_back(search);
    }

    // Removing searches redoes only the lines that had them; every line's cached spans are still the ones a
    // fresh computation gives.
    using Spans = std::vector<std::tuple<Search*, uint32_t, uint32_t>>;
    auto spans_of = [](const LogData& l) {
        Spans out;
        // Each span is recorded as its search object plus start and end, so cached and fresh
        // results compare exactly.
        for (const auto& m : **l.extract_search_matches(std::nullopt, false))
            out.emplace_back(m.search.lock().get(), m.start, m.end);
        return out;
    };
    // Removes the second, fifth and first added searches, in that order, so one of them was added
    // under the filter.
    for (size_t k : {size_t(1), size_t(4), size_t(0)}) {
        send(worker_msg::RemoveSearch{added[k]});
        size_t wrong = 0;
        for (const auto& l : all) {
            // No line may keep a reference to the removed search.
            for (const auto& m : l->matches()) wrong += m.lock() == added[k];
            const Spans cached = spans_of(*l);
            // Clearing the cache forces a fresh computation, which must equal what was cached.
            l->clear_search_matches();
            wrong += spans_of(*l) != cached;
        }
        EXPECT_EQ(wrong, 0u) << added[k]->name();
    }
}

TEST_F(LogWorker, RemovingATwinRemovesTheFirstEntryAndEverythingOfItsId) {
    auto first = make_search("error", "first");
    open(false, {first});
    line(stamped(0, 0, "error x"));
    // The twin shares first's id but is a different object with a different pattern, so both mark
    // "error x".
    auto twin = std::make_shared<Search>(first->id, "twin", Regex::must("x"), kSearchIcon, Color32{});
    send(worker_msg::AddSearch{twin});
    EXPECT_EQ(svc_->read()->searches, (std::vector<SearchPtr>{first, twin}));
    EXPECT_EQ(lines_->read()->at(0)->matches().size(), 2u);

    // Removing first drops only first from the list, but clears all findings, counts and line
    // marks, so the twin, though still listed, has none from earlier lines.
    send(worker_msg::RemoveSearch{first});
    {
        auto svc = svc_->read();
        EXPECT_EQ(svc->searches, (std::vector<SearchPtr>{twin}));
        EXPECT_TRUE(svc->findings.empty());
        EXPECT_TRUE(svc->timeline_data.counts.empty());
    }
    const LogDataPtr l = lines_->read()->at(0);
    EXPECT_FALSE(l->has_matches());
    EXPECT_TRUE((*l->extract_search_matches(std::nullopt, false))->empty());

    // Lines that arrive later are tested against the twin that stayed.
    line(stamped(0, 1, "x again"));
    EXPECT_EQ(contents(findings_of(twin)), (std::vector<std::string>{"x again"}));
}

TEST_F(LogWorker, RemovedSearchLeavesHighlightsAndFindings) {
    auto a = make_search("a+");
    auto b = make_search("b+");
    open(false, {a, b});
    line(stamped(0, 0, "aa bb"));
    // Before removal both searches have a span on the line; afterwards only a's span remains, and
    // b's findings entry is gone.
    EXPECT_EQ((*lines_->read()->at(0)->extract_search_matches(std::nullopt, false))->size(), 2u);
    send(worker_msg::RemoveSearch{b});
    auto spans = lines_->read()->at(0)->extract_search_matches(std::nullopt, false);
    ASSERT_EQ((*spans)->size(), 1u);
    EXPECT_EQ((*spans)->front().search.lock(), a);
    EXPECT_EQ(svc_->read()->searches, (std::vector<SearchPtr>{a}));
    EXPECT_FALSE(svc_->read()->findings.contains(b));
}

TEST_F(LogWorker, NewColumnSetKeepsOldValuesAndRecountsFacets) {
    auto web = make_search("web");
    open(false, {web});
    line(stamped(0, 0, "INFO web started"));
    line(stamped(0, 1, "ERROR db down"));
    // A file log with no column config has no facet values.
    EXPECT_TRUE(svc_->read()->facet_data.read()->values.empty());

    // Named groups become columns on lines already held. Only "level" is a facet, so facet values
    // hold one column with both levels counted once.
    send(worker_msg::ApplyColumnConfig{Regex::must(R"(^(?<level>[A-Z]+) (?<svc>\w+))"),
                                       std::set<std::string>{"level"}});
    const LogDataPtr first = lines_->read()->at(0);
    EXPECT_EQ(first->column("level"), "INFO");
    EXPECT_EQ(first->column("svc"), "web");
    // Spans can be asked for within a named column; the "web" hit lies in the svc column.
    auto spans = first->extract_search_matches("svc", false);
    ASSERT_TRUE(spans);
    ASSERT_EQ((*spans)->size(), 1u);
    spans.reset();
    {
        auto svc = svc_->read();
        auto facets = svc->facet_data.read();
        using Values = std::map<std::string, uint32_t, std::less<>>;
        EXPECT_EQ(facets->values.size(), 1u);
        EXPECT_EQ(facets->values.at("level"), (Values{{"ERROR", 1}, {"INFO", 1}}));
    }

    // A new config adds its columns to old lines without erasing earlier ones, so "level" stays
    // INFO. Later lines get only the new columns. Facets are recounted, so "level" is gone and
    // "word" holds started, down and cold.
    send(worker_msg::ApplyColumnConfig{Regex::must(R"((?<word>\w+)$)"), std::set<std::string>{"word"}});
    EXPECT_EQ(first->column("level"), "INFO");
    EXPECT_EQ(first->column("word"), "started");
    line(stamped(0, 2, "WARN cache cold"));
    const LogDataPtr later = lines_->read()->at(2);
    EXPECT_EQ(later->column("word"), "cold");
    EXPECT_FALSE(later->column("level"));
    {
        auto svc = svc_->read();
        auto facets = svc->facet_data.read();
        EXPECT_FALSE(facets->values.contains("level"));
        EXPECT_EQ(facets->values.at("word").size(), 3u);
    }

    // With no facet set there are no facets at all, yet extraction still applies to new lines.
    send(worker_msg::ApplyColumnConfig{Regex::must(R"((?<x>\w+))"), std::nullopt});
    line(stamped(0, 3, "DEBUG tail"));
    EXPECT_TRUE(svc_->read()->facet_data.read()->values.empty());
    EXPECT_EQ(lines_->read()->at(3)->column("x"), "DEBUG");
}

TEST_F(LogWorker, PodLogsCountPodAndContainerFromTheStart) {
    open(true);
    // Pod logs count Pod and Container facets without any column config.
    line(stamped(0, 0, "a"), "pod-1", "app");
    line(stamped(0, 1, "b"), "pod-2", "app");
    using Values = std::map<std::string, uint32_t, std::less<>>;
    auto svc = svc_->read();
    auto facets = svc->facet_data.read();
    EXPECT_EQ(facets->values.at("Pod"), (Values{{"pod-1", 1}, {"pod-2", 1}}));
    EXPECT_EQ(facets->values.at("Container"), (Values{{"app", 2}}));
}

TEST_F(LogWorker, FileLogsCountNoFacets) {
    open(false);
    // File logs count no facets, and their Pod column reads as empty.
    line(stamped(0, 0, "a"));
    EXPECT_TRUE(svc_->read()->facet_data.read()->values.empty());
    EXPECT_EQ(lines_->read()->at(0)->column("Pod"), "");
}

TEST_F(LogWorker, ClosingHandlesEveryQueuedLineFirst) {
    open(false);
    // Exactly the channel's capacity, so the queue is full when the close begins.
    constexpr size_t kQueued = kWorkerChannelCapacity;
    // The worker takes "first" off the queue, then stalls waiting for this lock.
    std::optional<RwLock<LogList>::WriteGuard> held(lines_->write());  // the worker stalls on its first line
    ASSERT_TRUE(sender_->send(worker_msg::LogLine{RawLogLine{file_line_source(), "first"}}));
    // The queue is empty again once "first" is taken, so the loop below fills it exactly.
    ASSERT_TRUE(wait_until([&] { return sender_->len() == 0; }));
    for (size_t i = 0; i < kQueued; ++i)
        ASSERT_TRUE(sender_->send(worker_msg::LogLine{RawLogLine{file_line_source(), "queued " + std::to_string(i)}}));
    ASSERT_EQ(sender_->len(), kQueued);

    std::thread closer([this] { stream_.reset(); });  // its close message waits behind the full queue
    // The stop signal is raised even though the close message can't be queued yet, and the stopped
    // flag follows. There is no "Closing stream" yet, since the worker is still stalled.
    ASSERT_TRUE(wait_until([&] { return stop_->raised(); }));
    EXPECT_TRUE(wait_until([&] { return *stopped_->read(); }));  // set right after the signal
    EXPECT_EQ(LogCapture::instance().count("Closing stream"), 0u);
    // Releasing the lock lets the worker drain the full queue and then handle the close.
    held.reset();
    closer.join();
    ASSERT_TRUE(LogCapture::instance().wait_for("Closing stream", 30s));

    auto lines = lines_->read();
    // Every queued line is kept in order, first plus all kQueued, and the worker logs nothing but
    // its closing message.
    ASSERT_EQ(lines->size(), kQueued + 1);
    EXPECT_EQ(lines->front()->content(), "first");
    EXPECT_EQ(lines->back()->content(), "queued " + std::to_string(kQueued - 1));
    EXPECT_EQ(LogCapture::instance().messages("trelvan::log_processor"), (std::vector<std::string>{"Closing stream"}));
    // Once the worker has ended, the channel refuses further sends.
    ASSERT_TRUE(wait_until([&] { return sender_->is_closed(); }));
    EXPECT_FALSE(sender_->send(worker_msg::Close{}));
}

TEST_F(LogWorker, UiSendsNeverDeadlockAgainstTheWorker) {
    auto errors = make_search("error");
    open(true, {errors});
    constexpr int kLines = 12000;
    std::atomic<bool> reader_done{false}, ui_done{false};

    // The reader sends through its own copy of the sender.
    std::thread reader([&, tx = *sender_] {
        auto a = line_source("a", "app");
        auto b = line_source("b", "app");
        for (int i = 0; i < kLines; ++i) {
            std::string text = stamped((i / 600) % 60, (i / 10) % 60, i % 7 == 0 ? "error here" : "line " + std::to_string(i));
            EXPECT_TRUE(tx.send(worker_msg::LogLine{RawLogLine{i % 2 ? a : b, std::move(text)}}));
        }
        reader_done = true;
    });

    std::thread ui([&] {
        for (int frame = 0; frame < 30; ++frame) {
            // Draw: one lock at a time, as the table and the panes read.
            const bool filtered = svc_->read()->facet_filter_active;
            {
                // The list drawn follows the filter flag read just before, each under its own
                // lock.
                auto list = (filtered ? filtered_ : lines_)->read();
                for (size_t i = list->size() > 20 ? list->size() - 20 : 0; i < list->size(); ++i) {
                    (void)(*list)[i]->extract_search_matches(std::nullopt, false);
                    (void)(*list)[i]->extract_search_matches("Pod", true);
                }
            }
            {
                auto svc = svc_->read();
                auto facets = svc->facet_data.read();
                for (const auto& [search, found] : svc->findings) (void)found.size();
                (void)facets->values.size();
            }
            // Act: copy the sender under a short read lock, release it, then send.
            const WorkerSender tx = svc_->read()->sender;
            EXPECT_TRUE(SearchSvc::search(tx, std::nullopt, "s", "line " + std::to_string(frame), std::nullopt));
            if (frame % 3 == 0) {
                // Every third frame removes the last search in the list, which may be the one just
                // added.
                const SearchPtr first = svc_->read()->searches.back();
                EXPECT_TRUE(SearchSvc::remove_search(tx, first));
            }
            // Filters alternate between pod a and none; frame 29 is odd, so the final state is
            // unfiltered.
            SearchSvc::apply_facet_filters(tx, frame % 2 == 0 ? filter_on("Pod", {"a"}) : FacetFilters{});
            svc_->write()->show_facet_view = frame % 2;
            if (frame == 10) {
                // "Clear log data": one lock at a time.
                lines_->write()->clear();
                svc_->read()->facet_data.write()->clear();
                auto svc = svc_->write();
                for (auto& [search, found] : svc->findings) found.clear();
                svc->timeline_data.counts.clear();
            }
        }
        ui_done = true;
    });

    // A deadlock would hang here, so after 120s the process aborts instead.
    if (!wait_until([&] { return reader_done && ui_done; }, 120s)) {
        ADD_FAILURE() << "the reader or the UI is stuck";
        std::abort();
    }
    reader.join();
    ui.join();
    close();
    const size_t kept = lines_->read()->size();
    // The clear at frame 10 may drop lines, so only an upper bound holds.
    EXPECT_LE(kept, size_t(kLines));
    // The last filters applied were empty, so the filtered list must match the full list in size.
    EXPECT_FALSE(svc_->read()->facet_filter_active);
    EXPECT_EQ(filtered_->read()->size(), kept);
}

TEST_F(LogWorker, StopSequenceReportsWhatIsAlreadyGone) {
    open(false);
    // Dropping the subscription leaves the stop signal with no receiver.
    stop_.reset();  // the reader ended on its own
    // The worker is closed first, so the stream teardown later finds its channel already closed.
    ASSERT_TRUE(sender_->send(worker_msg::Close{}));
    ASSERT_TRUE(wait_until([&] { return sender_->is_closed(); }));
    stream_.reset();
    std::vector<std::string> errors;
    for (const auto& r : LogCapture::instance().records())
        if (r.target == "trelvan::kube_svc" && r.level == spdlog::level::err) errors.push_back(r.message);
    // Teardown logs exactly two kube_svc errors: stopping the stream fails on the closed channel,
    // and stopping the search service fails with a message checked only by its start.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Failed to stop log stream: channel closed");
    EXPECT_EQ(errors[1].rfind("Failed to stop search svc: ", 0), 0u) << errors[1];
    // The stopped flag is set even though both stop steps failed.
    EXPECT_TRUE(*stopped_->read());
}

TEST_F(LogWorker, PodLogOpeningIsLoggedFileLogOpeningIsNot) {
    open(false);
    // Opening a file log logs nothing; after close, opening a pod log logs "Starting log stream"
    // once.
    EXPECT_EQ(LogCapture::instance().count("Starting log stream"), 0u);
    close();
    open(true);
    EXPECT_EQ(LogCapture::instance().count("Starting log stream"), 1u);
}

// The worker loop on a thread of its own, over a channel filled before it starts.
class WorkerLoop : public ::testing::Test {
protected:
    void SetUp() override {
        LogCapture::instance().clear();
        // The service needs a sender of its own, and svc_rx_ keeps that channel open. tx_ is then
        // the only sender on rx_, so resetting it lets the loop end.
        auto [svc_tx, svc_rx] = worker_channel();
        svc_rx_ = std::move(svc_rx);  // the service's own sender goes elsewhere, so ours can be the last one
        svc_ = std::make_shared<RwLock<SearchSvc>>(std::in_place, svc_tx, std::vector<SearchPtr>{});
        auto [tx, rx] = worker_channel();
        tx_.emplace(std::move(tx));
        rx_ = std::move(rx);
    }
    void run() {
        // rx_ is moved into the thread, so run() can be called only once per test.
        worker_ = std::thread([this, changes = changes_]() mutable {
            log_processor::log_processor(lines_, filtered_, svc_, std::move(rx_), [changes] { ++*changes; }, false);
        });
    }
    void TearDown() override {
        if (worker_.joinable()) {
            // The send result is ignored because a test may already have closed the channel or
            // dropped tx_.
            if (tx_) (void)tx_->send(worker_msg::Close{});
            worker_.join();
        }
    }
    void queue_line(std::string text) {
        ASSERT_TRUE(tx_->send(worker_msg::LogLine{RawLogLine{file_line_source(), std::move(text)}}));
    }

    SharedLines lines_ = std::make_shared<RwLock<LogList>>();
    SharedLines filtered_ = std::make_shared<RwLock<LogList>>();
    SharedSearchSvc svc_;
    WorkerReceiver svc_rx_;
    std::optional<WorkerSender> tx_;
    WorkerReceiver rx_;
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(0);
    std::thread worker_;
};

TEST_F(WorkerLoop, BacklogIsHandledInChunksOfFiveThousand) {
    // The 12000 queued lines are handled in chunks of 5000, 5000 and 2000, with one change notice
    // each, so the count is exactly 3, and the close adds none.
    for (int i = 0; i < 12000; ++i) queue_line("line " + std::to_string(i));
    run();
    ASSERT_TRUE(wait_until([&] { return lines_->read()->size() == 12000; }));
    ASSERT_TRUE(wait_until([&] { return changes_->load() == 3; }));
    ASSERT_TRUE(tx_->send(worker_msg::Close{}));
    worker_.join();
    EXPECT_EQ(changes_->load(), 3);
    EXPECT_EQ(LogCapture::instance().messages("trelvan::log_processor"), (std::vector<std::string>{"Closing stream"}));
}

TEST_F(WorkerLoop, CloseDropsTheRestOfItsChunk) {
    queue_line("before");
    // The close shares the first chunk with "before" and "after": "before" is kept, "after" is
    // dropped, and the worker ends without a change notice.
    ASSERT_TRUE(tx_->send(worker_msg::Close{}));
    queue_line("after");
    run();
    worker_.join();
    EXPECT_EQ(contents(*lines_->read()), (std::vector<std::string>{"before"}));
    EXPECT_EQ(changes_->load(), 0);
    EXPECT_EQ(LogCapture::instance().count("Closing stream"), 1u);
}

TEST_F(WorkerLoop, EndsWhenNoSenderIsLeftAfterTheLastLines) {
    queue_line("one");
    queue_line("two");
    // With no sender left, the worker still handles both queued lines before ending.
    tx_.reset();
    run();
    worker_.join();
    EXPECT_EQ(contents(*lines_->read()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(LogCapture::instance().count("Closing stream"), 1u);
}

// The reader marks the batch whose last line it cut at its bound: that line's record says so, no other.
TEST_F(LogWorker, ALineTheReaderCutIsMarkedSo) {
    open(false);
    LineBatch first{file_line_source(), {}, {}};
    first.append("before");
    LineBatch cut{file_line_source(), {}, {}};
    cut.append("whole");
    cut.append("cut at the bound");
    cut.cut = true;
    LineBatch last{file_line_source(), {}, {}};
    last.append("after");
    // Each batch is moved out and not used again.
    for (LineBatch* b : {&first, &cut, &last}) ASSERT_TRUE(sender_->send(worker_msg::LogLines{std::move(*b)}));
    ASSERT_TRUE(wait_until([&] { return lines_->read()->size() == 4; }, 60s));
    auto all = lines_->read();
    std::vector<bool> marks;
    for (const auto& line : *all) marks.push_back(line->cut());
    EXPECT_EQ(contents(*all), (std::vector<std::string>{"before", "whole", "cut at the bound", "after"}));
    EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false}));
}

// "Clear log data" over and over while lines of three pods stream in, as single lines and as batches: whenever
// the rows and what was counted from them are read together, each facet's counts and the findings of a search
// that matches every line add up to the rows, and so they do once the last line is in.
TEST_F(LogWorker, ClearsAmongArrivingLinesLeaveCountsEqualToTheRows) {
    auto every = make_search("line", "every");
    open(true, {every});
    const LineSourcePtr pods[] = {line_source("a", "app"), line_source("b", "app"), line_source("c", "side")};
    std::atomic<bool> fed{false};
    constexpr int kLines = 20000;
    std::thread feeder([&] {
        // Every seventh step sends one line, and other steps send a batch of up to five. Each step
        // uses a single pod chosen by i % 3 at its start, so single lines and batches from three
        // pods interleave.
        for (int i = 0; i < kLines;) {
            const LineSourcePtr& source = pods[i % 3];
            if (i % 7 == 0) {
                ASSERT_TRUE(sender_->send(worker_msg::LogLine{RawLogLine{source, "line " + std::to_string(i++)}}));
            } else {
                LineBatch batch{source, {}, {}};
                for (int k = 0; k < 5 && i < kLines; ++k) batch.append("line " + std::to_string(i++));
                ASSERT_TRUE(sender_->send(worker_msg::LogLines{std::move(batch)}));
            }
            // The pause spreads arrivals so the clears below land between them.
            std::this_thread::sleep_for(100us);
        }
        fed = true;
    });
    // The sums that differ from the rows, as "what: sum of rows".
    auto counts_unlike_rows = [&] {
        // All three read locks are held together, so the sums and rows come from one moment.
        auto all = lines_->read();
        auto svc = svc_->read();
        auto facets = svc->facet_data.read();
        std::vector<std::string> unlike;
        auto compare = [&](const std::string& what, size_t sum) {
            if (sum != all->size())
                unlike.push_back(what + ": " + std::to_string(sum) + " of " + std::to_string(all->size()));
        };
        for (const char* column : {"Pod", "Container"}) {
            size_t sum = 0;
            if (auto it = facets->values.find(column); it != facets->values.end())
                for (const auto& [_, n] : it->second) sum += n;
            compare(column, sum);
        }
        // "every" matches every line, so with no filter its findings must equal the row count.
        auto found = svc->findings.find(every);
        compare("findings", found == svc->findings.end() ? 0 : found->second.size());
        return unlike;
    };
    size_t clears = 0, unlike = 0;
    std::vector<std::string> first_unlike;
    while (!fed) {
        // Clears run on the test thread while the worker keeps appending lines.
        log_processor::clear_log_data(*lines_, svc_);
        ++clears;
        auto found = counts_unlike_rows();
        if (!found.empty() && first_unlike.empty()) first_unlike = found;
        unlike += !found.empty();
    }
    EXPECT_EQ(unlike, 0u) << "of " << clears << " clears, first: " << ::testing::PrintToString(first_unlike);
    feeder.join();
    // A final line, waited for by its content, ensures every earlier message was handled before
    // the last check.
    ASSERT_TRUE(sender_->send(worker_msg::LogLine{RawLogLine{pods[0], "last line"}}));
    ASSERT_TRUE(wait_until([&] {
        auto all = lines_->read();
        return !all->empty() && all->back()->content() == "last line";
    }));
    EXPECT_EQ(counts_unlike_rows(), std::vector<std::string>{});
}
