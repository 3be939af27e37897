#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
