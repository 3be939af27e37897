/*
 * Tests how a log tab reports sources that do not stream. stream_notice_lines builds the text
 * shown in place of a tab's lines, stream_strip_text builds the one-line strip above the lines,
 * and shows_stream_notice decides when the notice replaces the spinner. All three read a
 * StreamStatus snapshot of failures, sources still being asked, and the source count. The
 * LogViewTest cases change a live StreamStatus through add_sources, set_failure, set_waiting,
 * set_finished, begin_request and end_request, then draw frames and look for the text that was
 * drawn.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/draw_probe.hpp"
#include "support/text_probe.hpp"
#include "support/wait.hpp"

#include "logview/components/stream_notice.hpp"
#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

// Builds a snapshot with n failures named pod-0/c, pod-1/c and so on, all with the same reason,
// plus the given in_flight count.
StreamStatus::Snapshot failed(size_t n, size_t in_flight = 0) {
    StreamStatus::Snapshot s;
    for (size_t i = 0; i < n; ++i) s.failures.push_back({"pod-" + std::to_string(i) + "/c", "Bad Request"});
    s.in_flight = in_flight;
    return s;
}

}  // namespace

// With one argument, five sources are named and the rest are counted. Seven failures give the
// heading, pod-0 to pod-4, then "and 2 more", which is seven lines. With 6 as the second argument,
// all six failures are named.
TEST(StreamNotice, NamesEachFailedSourceThenSumsUpTheRest) {
    using Lines = std::vector<std::string>;
    // No failure gives no lines at all, not even a heading.
    EXPECT_EQ(components::stream_notice_lines(failed(0)), Lines{});
    // A single failing source uses the heading for the whole log; more than one entry switches to
    // the "Parts of" heading.
    EXPECT_EQ(components::stream_notice_lines(failed(1)),
              (Lines{"\u26A0 This log could not be loaded", "pod-0/c: Bad Request"}));
    const Lines seven = components::stream_notice_lines(failed(7));
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven.front(), "\u26A0 Parts of this log could not be loaded");
    EXPECT_EQ(seven[5], "pod-4/c: Bad Request");
    EXPECT_EQ(seven.back(), "and 2 more");
    EXPECT_EQ(components::stream_notice_lines(failed(6), 6).back(), "pod-5/c: Bad Request");

    // A server's reply on several lines reads as one.
    StreamStatus::Snapshot s;
    // Outer white space is trimmed, and each inner run of white space, line breaks included,
    // becomes one space.
    s.failures.push_back({"/var/log/x.log", "  Permission\n\tdenied \r\n"});
    EXPECT_EQ(components::stream_notice_lines(s).back(), "/var/log/x.log: Permission denied");
}

// Known reasons show at once, beside the sources still asked; with none known the tab is loading.
TEST(StreamNotice, ShownAsSoonAsAReasonIsKnown) {
    EXPECT_FALSE(components::shows_stream_notice(failed(0)));
    EXPECT_FALSE(components::shows_stream_notice(failed(0, 1)));
    EXPECT_TRUE(components::shows_stream_notice(failed(2)));
    EXPECT_TRUE(components::shows_stream_notice(failed(2, 1)));

    StreamStatus::Snapshot s = failed(1, 2);
    s.asking = {"silent/app", "slow/app"};
    // Asked sources follow the failures, each with the waiting text, and they count toward the
    // "Parts of" heading.
    EXPECT_EQ(components::stream_notice_lines(s),
              (std::vector<std::string>{"\u26A0 Parts of this log could not be loaded", "pod-0/c: Bad Request",
                                        "silent/app: waiting for the API server",
                                        "slow/app: waiting for the API server"}));
    // Three entries with a limit of 2: two are named, and the third becomes "and 1 more".
    EXPECT_EQ(components::stream_notice_lines(s, 2).back(), "and 1 more");
}

// A true third field marks a source that has nothing to stream. On its own it gives the "no lines
// yet" heading without the warning sign; one real failure beside it brings the warning heading
// back.
TEST(StreamNotice, SourcesWithNothingToStreamAreNotCalledFailures) {
    StreamStatus::Snapshot s;
    s.failures.push_back({"job/main", "ended; no lines in the last 30m", true});
    EXPECT_EQ(components::stream_notice_lines(s),
              (std::vector<std::string>{"This log has no lines yet", "job/main: ended; no lines in the last 30m"}));
    s.failures.push_back({"web/app", "Bad Request"});
    EXPECT_EQ(components::stream_notice_lines(s).front(), "\u26A0 Parts of this log could not be loaded");
}

// With no source count, the strip shows the single failure itself. With a count, it reports how
// many failing, waiting and asked sources there are out of the total.
TEST(StreamNotice, TheStripCountsTheSourcesNotStreaming) {
    StreamStatus::Snapshot s;
    EXPECT_EQ(components::stream_strip_text(s), "");
    s.failures.push_back({"/var/log/x.log", "Input/output error"});
    EXPECT_EQ(components::stream_strip_text(s), "/var/log/x.log: Input/output error");
    s.sources = 4;
    EXPECT_EQ(components::stream_strip_text(s), "1 of 4 containers not streaming");
    s.failures.push_back({"a/b", "Pending: no node assigned yet", true});
    s.failures.push_back({"a/c", "no answer from the API server within 10 s"});
    EXPECT_EQ(components::stream_strip_text(s), "3 of 4 containers not streaming");
    // A source not answered yet counts; one that ended normally does not.
    s.sources = 6;
    s.asking = {"a/d"};
    s.failures.push_back({"a/init-1", "ended; no lines in the last 30m", true, true});
    s.failures.push_back({"a/init-2", "ended; no lines", true, true});
    // Three entries plus one asked source make 4 of 6. The two entries with a true fourth field
    // ended normally and are not counted.
    EXPECT_EQ(components::stream_strip_text(s), "4 of 6 containers not streaming");

    // With one source, the strip shows that source's own line, and shows nothing once the source
    // ended normally.
    StreamStatus::Snapshot single;
    single.sources = 1;
    single.asking = {"web/app"};
    EXPECT_EQ(components::stream_strip_text(single), "web/app: waiting for the API server");
    single.asking.clear();
    single.failures.push_back({"web/app", "ended; no lines", true, true});
    EXPECT_EQ(components::stream_strip_text(single), "");
}

// Init containers that ran to their end leave no strip while every other container streams; beside a failing
// one, the opened strip lists them as completed.
TEST_F(LogViewTest, ContainersThatEndedNormallyDoNotKeepTheStrip) {
    load();
    StreamStatus& status = *view()->log_stream->status;
    // Six sources, two of them finished normally: nothing else fails, so no strip is shown.
    status.add_sources(6);
    status.set_finished("web/init-1", "ended; no lines in the last 30m");
    status.set_finished("web/init-2", "ended; no lines in the last 30m");
    frames(2);
    EXPECT_FALSE(view()->stream_strip.shown);
    EXPECT_FALSE(testing::text_drawn("not streaming"));

    status.set_failure("web/app", "Internal error (InternalError, status 500)");
    frames(2);
    // Once web/app fails, the count is 1 of 6, without the two finished sources. Clicking the
    // strip opens rows that list them as completed.
    const auto strip = testing::text_position("1 of 6 containers not streaming");
    ASSERT_TRUE(strip);
    click(ImRect(*strip, *strip));
    EXPECT_TRUE(testing::text_drawn("web/app: Internal error (InternalError, status 500)"));
    EXPECT_TRUE(testing::text_drawn("web/init-1: completed"));
    EXPECT_TRUE(testing::text_drawn("web/init-2: completed"));
}

// A source whose first answer has not come shows in the strip by name, and counts there.
TEST_F(LogViewTest, ASourceStillAskedShowsInTheStrip) {
    load();
    StreamStatus& status = *view()->log_stream->status;
    status.add_sources(2);
    status.begin_request("web/silent");
    frames(2);
    const auto strip = testing::text_position("1 of 2 containers not streaming");
    ASSERT_TRUE(strip);
    click(ImRect(*strip, *strip));
    EXPECT_TRUE(testing::text_drawn("web/silent: waiting for the API server"));
    // Ending the only request removes the last reason for the strip, which is gone after one
    // frame.
    status.end_request("web/silent");
    frame();
    EXPECT_FALSE(view()->stream_strip.shown);
}

// A tab without lines shows each reason as it is known, while another source is still asked.
TEST_F(LogViewTest, ATabWithoutLinesShowsEachReasonAsItArrives) {
    // Loading the emptied file records one status entry. It is cleared so the notice shows only
    // the sources this test adds.
    std::ofstream(path_, std::ios::trunc).close();
    wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return !view()->log_stream->status->snapshot().failures.empty(); }));
    StreamStatus& status = *view()->log_stream->status;
    status.clear_failure(status.snapshot().failures.front().source);
    status.begin_request("never/app");
    frame();
    EXPECT_FALSE(testing::text_drawn("waiting for the API server"));  // nothing known yet: loading
    status.set_failure("lost/app", "the server could not find the requested resource (NotFound, status 404)");
    frame();
    EXPECT_TRUE(testing::text_drawn("lost/app: the server could not find the requested resource (NotFound, status 404)"));
    EXPECT_TRUE(testing::text_drawn("never/app: waiting for the API server"));
    // A waiting source shows its own reason beside the source still being asked.
    status.set_waiting("pending/app", "Pending: no node assigned yet");
    frame();
    EXPECT_TRUE(testing::text_drawn("pending/app: Pending: no node assigned yet"));
    EXPECT_TRUE(testing::text_drawn("never/app: waiting for the API server"));
}

// A cleared log says so while it waits for new lines, and "Show in log" there says why it finds nothing.
TEST_F(LogViewTest, AClearedLogSaysSoInPlaceOfTheSpinner) {
    load();
    const Uuid id = (*view()->log_stream->lines->read())[3]->id();
    // The id was taken before clearing, so it names a line that is no longer in the list.
    wrapper_.log_view->borrow_mut()->clear_log_data();
    const kit::Repainter& repainter = h_.ctx.repainter();
    frame();
    EXPECT_TRUE(testing::text_drawn("The log data was cleared"));
    EXPECT_TRUE(testing::text_drawn("Waiting for new lines"));
    (void)repainter.take_request();
    // Pending requests and deadlines are dropped first, so a deadline after the next frame could
    // only come from something still animating.
    repainter.clear_deadline_until(kit::Clock::time_point::max());
    frame();
    EXPECT_FALSE(repainter.deadline());  // no spinner turns

    // Asking to show the cleared line yields exactly one toast that explains why it cannot be
    // selected.
    wrapper_.log_view->borrow_mut()->findings_view.show_in_log = components::TableAction::show_in_log(id);
    frame();
    ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
    EXPECT_EQ(app_ctx_.toasts.items()[0].text,
              "The line cannot be selected. Make sure the log is not filtered and then try again.");

    // An appended line reaches the tab through the followed file. The wait polls until the row
    // count is one, and then the line replaces the notice.
    std::ofstream(path_, std::ios::app) << "2024-01-01T00:00:01Z line 500\n";
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return LogView::get_row_count(view()->log_stream) == 1; }));
    frames(2);
    EXPECT_FALSE(testing::text_drawn("The log data was cleared"));
    EXPECT_TRUE(testing::text_drawn("line 500"));
}

// A tab with lines keeps its failed and waiting sources in a strip above them, which opens into one row per
// source and goes when every source streams.
TEST_F(LogViewTest, ATabWithLinesShowsItsSourcesThatDoNotStreamAboveThem) {
    load();
    StreamStatus& status = *view()->log_stream->status;
    EXPECT_FALSE(testing::text_drawn("not streaming"));
    // Three sources, each failed or waiting, make the strip read 3 of 3. The reasons stay hidden
    // until the strip is opened, and the lines are still drawn below it.
    status.add_sources(3);
    status.set_failure("web-1/app", "Internal error (InternalError, status 500)");
    status.set_waiting("web-2/app", "Pending: no node assigned yet");
    status.set_failure("web-3/app", "no answer from the API server within 10 s");
    frame();
    frame();
    const auto strip = testing::text_position("3 of 3 containers not streaming");
    ASSERT_TRUE(strip);
    EXPECT_FALSE(testing::text_drawn("Pending: no node assigned yet"));
    EXPECT_TRUE(testing::text_drawn("line 49"));  // the lines stay below it

    click(ImRect(*strip, *strip));
    EXPECT_TRUE(view()->stream_strip.expanded);
    EXPECT_TRUE(testing::text_drawn("web-1/app: Internal error (InternalError, status 500)"));
    EXPECT_TRUE(testing::text_drawn("web-2/app: Pending: no node assigned yet"));
    EXPECT_TRUE(testing::text_drawn("web-3/app: no answer from the API server within 10 s"));
    EXPECT_TRUE(testing::text_drawn("line 4"));

    // Clearing every entry removes the strip in the next frame.
    for (const char* s : {"web-1/app", "web-2/app", "web-3/app"}) status.clear_failure(s);
    frame();
    EXPECT_FALSE(testing::text_drawn("not streaming"));
    EXPECT_FALSE(view()->stream_strip.shown);
}

// A reason wider than the tab wraps in the strip, in its one line and in the opened rows: no text is cut.
TEST_F(LogViewTest, TheStripShowsLongReasonsWhole) {
    load();
    StreamStatus& status = *view()->log_stream->status;
    std::string reason = "Internal error (InternalError, status 500):";
    // Numbered words are appended until the reason reaches at least 280 bytes.
    for (int i = 0; reason.size() < 280; ++i) reason += " container start failed with word" + std::to_string(i);
    status.set_failure("web-1/app", reason);
    frames(2);
    ASSERT_TRUE(view()->stream_strip.shown);
    EXPECT_TRUE(testing::wrapped_text_drawn("web-1/app: " + reason));
    // No glyph may be reported as cut off.
    EXPECT_TRUE(testing::cut_glyphs().empty());

    // After add_sources(3), two more entries join the first failure, so the strip reads 3 of 3.
    status.add_sources(3);
    status.set_failure("web-2/app", reason + " (again)");
    status.set_waiting("web-3/app", "Pending: " + reason);
    frames(2);
    const auto strip = testing::text_position("3 of 3 containers not streaming");
    ASSERT_TRUE(strip);
    click(ImRect(*strip, *strip));
    frames(2);
    // Each failure row must wrap as a whole, with no part of its text missing.
    for (const std::string& row : {"web-1/app: " + reason, "web-2/app: " + reason + " (again)"})
        EXPECT_TRUE(testing::wrapped_text_drawn(row)) << row;
    EXPECT_TRUE(testing::cut_glyphs().empty());
}

// An empty file gives a no-lines entry that reads as a followed empty file, not as a failure.
TEST_F(LogViewTest, AnEmptyFileSaysSoInPlaceOfTheSpinner) {
    std::ofstream(path_, std::ios::trunc).close();
    wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return !view()->log_stream->status->snapshot().failures.empty(); }));
    frame();
    EXPECT_TRUE(testing::text_drawn("This log has no lines yet"));
    EXPECT_TRUE(testing::text_drawn("the file is empty and is being followed"));
    // Nothing turns: no frame is asked for.
    const kit::Repainter& repainter = h_.ctx.repainter();
    (void)repainter.take_request();
    // Deadlines are cleared before the frame, so any deadline seen afterwards was set during it.
    repainter.clear_deadline_until(kit::Clock::time_point::max());
    frame();
    EXPECT_FALSE(repainter.deadline());
}

// The warning sign, U+26A0, appears only once a failure is known, and a new request does not hide
// it.
TEST_F(LogViewTest, AnEmptyLogWithAFailedSourceShowsWhyInPlaceOfTheSpinner) {
    std::ofstream(path_, std::ios::trunc).close();
    wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
    frame();
    ImFont* text_font = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
    EXPECT_TRUE(testing::drawn_glyphs(text_font, 0x26A0).empty());

    view()->log_stream->status->set_failure(path_.string(), "Permission denied");
    frame();
    EXPECT_FALSE(testing::drawn_glyphs(text_font, 0x26A0).empty());

    // A request on its way keeps the known reason in sight.
    view()->log_stream->status->begin_request();
    frame();
    EXPECT_FALSE(testing::drawn_glyphs(text_font, 0x26A0).empty());
}

// A file tab whose file cannot be opened (missing) or read (a directory) names the path and the reason.
TEST_F(LogViewTest, AFileThatCannotBeReadSaysWhyInItsTab) {
    const std::filesystem::path dir = path_.parent_path();
    // The expected reasons come from strerror, so they match the platform's wording: ENOENT for
    // the missing path, EISDIR for the folder.
    for (const auto& [path, reason] : {std::pair{path_.string() + ".missing", std::string(std::strerror(ENOENT))},
                                       std::pair{dir.string(), std::string(std::strerror(EISDIR))}}) {
        SCOPED_TRACE(path);
        // Each iteration loads a new tab into the same wrapper and waits for its failure before
        // checking the notice lines and the warning sign.
        wrapper_.load_file_logs(h_.ctx, path, {}, app_ctx_);
        ASSERT_TRUE(trelvan::testing::wait_until([&] { return !view()->log_stream->status->snapshot().failures.empty(); }));
        const auto snapshot = view()->log_stream->status->snapshot();
        EXPECT_EQ(components::stream_notice_lines(snapshot),
                  (std::vector<std::string>{"\u26A0 This log could not be loaded", path + ": " + reason}));
        frame();
        ImFont* text_font = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
        EXPECT_FALSE(testing::drawn_glyphs(text_font, 0x26A0).empty());
    }
}

}  // namespace trelvan::logview
