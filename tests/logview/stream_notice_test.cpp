#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/text_probe.hpp"
#include "support/wait.hpp"

#include "logview/components/stream_notice.hpp"
#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

StreamStatus::Snapshot failed(size_t n, size_t in_flight = 0) {
    StreamStatus::Snapshot s;
    for (size_t i = 0; i < n; ++i) s.failures.push_back({"pod-" + std::to_string(i) + "/c", "Bad Request"});
    s.in_flight = in_flight;
    return s;
}

}  // namespace

TEST(StreamNotice, NamesEachFailedSourceThenSumsUpTheRest) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(components::stream_notice_lines(failed(0)), Lines{});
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
    s.failures.push_back({"/var/log/x.log", "  Permission\n\tdenied \r\n"});
    EXPECT_EQ(components::stream_notice_lines(s).back(), "/var/log/x.log: Permission denied");
}

TEST(StreamNotice, ShownOnlyWhileNoRequestIsOnItsWay) {
    EXPECT_FALSE(components::shows_stream_notice(failed(0)));
    EXPECT_TRUE(components::shows_stream_notice(failed(2)));
    EXPECT_FALSE(components::shows_stream_notice(failed(2, 1)));
}

TEST(StreamNotice, SourcesWithNothingToStreamAreNotCalledFailures) {
    StreamStatus::Snapshot s;
    s.failures.push_back({"job/main", "ended; no lines in the last 30m", true});
    EXPECT_EQ(components::stream_notice_lines(s),
              (std::vector<std::string>{"This log has no lines yet", "job/main: ended; no lines in the last 30m"}));
    s.failures.push_back({"web/app", "Bad Request"});
    EXPECT_EQ(components::stream_notice_lines(s).front(), "\u26A0 Parts of this log could not be loaded");
}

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
}

// A tab with lines keeps its failed and waiting sources in a strip above them, which opens into one row per
// source and goes when every source streams.
TEST_F(LogViewTest, ATabWithLinesShowsItsSourcesThatDoNotStreamAboveThem) {
    load();
    StreamStatus& status = *view()->log_stream->status;
    EXPECT_FALSE(testing::text_drawn("not streaming"));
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

    for (const char* s : {"web-1/app", "web-2/app", "web-3/app"}) status.clear_failure(s);
    frame();
    EXPECT_FALSE(testing::text_drawn("not streaming"));
    EXPECT_FALSE(view()->stream_strip.shown);
}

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
    repainter.clear_deadline_until(kit::Clock::time_point::max());
    frame();
    EXPECT_FALSE(repainter.deadline());
}

TEST_F(LogViewTest, AnEmptyLogWithAFailedSourceShowsWhyInPlaceOfTheSpinner) {
    std::ofstream(path_, std::ios::trunc).close();
    wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
    frame();
    ImFont* text_font = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
    EXPECT_TRUE(testing::drawn_glyphs(text_font, 0x26A0).empty());

    view()->log_stream->status->set_failure(path_.string(), "Permission denied");
    frame();
    EXPECT_FALSE(testing::drawn_glyphs(text_font, 0x26A0).empty());

    // While a request is on its way the tab is loading again.
    view()->log_stream->status->begin_request();
    frame();
    EXPECT_TRUE(testing::drawn_glyphs(text_font, 0x26A0).empty());
}

// A file tab whose file cannot be opened (missing) or read (a directory) names the path and the reason.
TEST_F(LogViewTest, AFileThatCannotBeReadSaysWhyInItsTab) {
    const std::filesystem::path dir = path_.parent_path();
    for (const auto& [path, reason] : {std::pair{path_.string() + ".missing", std::string(std::strerror(ENOENT))},
                                       std::pair{dir.string(), std::string(std::strerror(EISDIR))}}) {
        SCOPED_TRACE(path);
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
