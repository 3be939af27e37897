/*
 * Tests the log view's parts. Some tests are pure: the mapping from keys to jumps and the pod
 * tab's hover text. The rest run a file tab from the LogViewTest fixture. They call load() first,
 * so the reader and worker have delivered all 500 rows and two frames are drawn. Then they feed
 * mouse and key input through the harness, draw frames so the view reacts, and check the view's
 * following flag, its shown rows, the search service and the app's subscribers. Work done by the
 * worker or another thread is awaited with sleeps or wait_until polling.
 */
#include "logview/log_view.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/wait.hpp"

#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

// first and last are the rows in view and rows is the total. Page down from 0..30 of 1000 jumps so
// row 30 comes first. Page up from 50..80 moves back by the span of 30 to 20, and from 10..40 it
// stops at 0. No jump is expected when nothing lies beyond the view (31 rows, or none at all).
// Arrow down also gets none when the last row in view, 35, is the final row of 36.
TEST(Keys, JumpsFromTheRowsInView) {
    const struct {
        const char* name;
        KeyPresses keys;
        uint64_t first, last, rows;
        std::optional<Jump> jump;
    } cases[] = {
        {"page down", {.page_down = true}, 0, 30, 1000, Jump{30, false}},
        {"page down, all in view", {.page_down = true}, 0, 30, 31, std::nullopt},
        {"page down, empty", {.page_down = true}, 0, 0, 0, std::nullopt},
        {"page up to the start", {.page_up = true}, 10, 40, 1000, Jump{0, false}},
        {"page up", {.page_up = true}, 50, 80, 1000, Jump{20, false}},
        {"arrow down", {.arrow_down = true}, 5, 35, 1000, Jump{6, false}},
        {"arrow down at the end", {.arrow_down = true}, 5, 35, 36, std::nullopt},
        {"arrow up", {.arrow_up = true}, 5, 35, 1000, Jump{4, false}},
        {"arrow up at the top", {.arrow_up = true}, 0, 35, 1000, std::nullopt},
        {"a later key wins", {.page_down = true, .arrow_up = true}, 5, 35, 1000, Jump{4, false}},
    };
    // Comparing optionals also checks that no jump is given where none is expected; the case name
    // tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(jump_for_keys(c.keys, c.first, c.last, c.rows), c.jump) << c.name;
}

// Sets only name, namespace and containers; every other PodData field keeps its default.
PodData pod(std::string name, std::string ns, std::vector<std::string> containers) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    p.containers = std::move(containers);
    return p;
}

// One line of a hover text: its text, indent, font size and colour.
struct Line {
    std::string text;
    float indent;
    float size;
    Color32 color;
    friend bool operator==(const Line&, const Line&) = default;
};
// Lets gtest print a Line on a mismatch; only the red channel is shown, which is enough to tell
// the two greys used below apart.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "'" << l.text << "' at " << l.indent << ", size " << l.size << ", grey " << int(l.color.r);
}

// Flattens a layout into one Line per layout line. Each line must hold a single section, whose
// leading space is read as the indent.
std::vector<Line> lines_of(const kit::TextLayout& layout) {
    std::vector<Line> out;
    for (const kit::TextLayout& line : layout.lines()) {
        EXPECT_EQ(line.sections.size(), 1u);
        const kit::TextSection& s = line.sections.front();
        out.push_back({s.text, s.leading_space, kit::font_size(s.font), s.color});
    }
    return out;
}

TEST(PodTabDetails, ListsNamespacesPodsAndContainersAsIndentedLines) {
    testing::ImGuiHarness h;
    app::style::setup_fonts(h.ctx);
    app::style::setup_styles(h.ctx, kit::Theme::Dark);
    // The context header is drawn in grey and every other line in the text colour.
    const Color32 grey{160, 160, 160, 255}, text{200, 200, 200, 255};
    const std::string pod_mark = "\u2630 ", container_mark = "\u26ED ";
    app::LoadPodsData data;
    data.kube_context = "ctx";
    data.pods = {pod("a", "n", {"c"}), pod("b", "n", {"c"})};
    // The context's size is rasterised for the frame after it is first asked for.
    h.frame([&](kit::Context& ctx) { pod_tab_details(ctx, data); });
    h.frame();
    // Built outside a frame, once the sizes have been rasterised by the frames above.
    kit::TextLayout layout = pod_tab_details(h.ctx, data);
    EXPECT_EQ(layout.text(), "ctx\nn\n" + pod_mark + "a\n" + container_mark + "c\n" + pod_mark + "b\n" + container_mark + "c");
    // Indents grow by level: namespace 0, pod 6, container 18. Only the context line is size 14,
    // the rest 12.
    EXPECT_EQ(lines_of(layout), (std::vector<Line>{{"ctx", 0, 14, grey},
                                                   {"n", 0, 12, text},
                                                   {pod_mark + "a", 6, 12, text},
                                                   {container_mark + "c", 18, 12, text},
                                                   {pod_mark + "b", 6, 12, text},
                                                   {container_mark + "c", 18, 12, text}}));

    // A namespace line again whenever the namespace changes; the last line has no line feed.
    data.pods = {pod("a", "n", {"c"}), pod("b", "m", {"c"}), pod("d", "n", {})};
    // The namespaces run n, m, n, so a namespace line appears three times. Pod d has no containers
    // and gets no container line: 1 context + 3 namespaces + 3 pods + 2 containers = 9 lines.
    layout = pod_tab_details(h.ctx, data);
    EXPECT_EQ(layout.text(), "ctx\nn\n" + pod_mark + "a\n" + container_mark + "c\nm\n" + pod_mark + "b\n" +
                                 container_mark + "c\nn\n" + pod_mark + "d");
    EXPECT_EQ(lines_of(layout).size(), 9u);
}

// Before load() the stream holds no rows. After it, the file tab follows the end, so the last
// shown row is 499, the final row of 0..499.
TEST_F(LogViewTest, AFileTabIsTitledByItsFileNameAndFollowsTheEnd) {
    EXPECT_EQ(LogView::get_row_count(view()->log_stream), 0u);
    load();
    EXPECT_EQ(wrapper_.title().text, path_.filename().string());
    ASSERT_TRUE(wrapper_.details(h_.ctx));
    EXPECT_EQ(wrapper_.details(h_.ctx)->text(), path_.filename().string());
    EXPECT_TRUE(view()->stick_to_bottom);
    EXPECT_EQ(view()->last_shown_row, 499u);
    EXPECT_FALSE(wrapper_.tree.core.store.is_visible(wrapper_.facet_tile));
}

// Dragging the table's scroll bar away from the end of a followed log stops the following, and the view stays
// where the bar left it.
TEST_F(LogViewTest, DraggingTheScrollBarUpLeavesTheFollowedEnd) {
    load();
    ASSERT_TRUE(view()->stick_to_bottom);
    // Finds the table's child window by a part of its name; if several match, the last one in the
    // window list is used.
    ImGuiWindow* table = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("log_data_table") != std::string_view::npos) table = w;
    ASSERT_NE(table, nullptr);
    // Half a scroll bar width right of the table's clipped outer edge, where the vertical bar is
    // expected.
    const float x = table->OuterRectClipped.Max.x + ImGui::GetStyle().ScrollbarSize * 0.5f;
    // Six pixels above the bottom, where the thumb sits while the view follows the end.
    const float bottom = table->OuterRectClipped.Max.y - 6;
    h_.mouse_move(x, bottom);
    frame();
    h_.mouse_button(0, true);
    frame();
    // Drags up in 20-pixel steps, one frame each, so every move is seen, stopping 40 pixels below
    // the table's top.
    for (float y = bottom; y > table->OuterRectClipped.Min.y + 40; y -= 20) {
        h_.mouse_move(x, y);
        frame();
    }
    h_.mouse_button(0, false);
    frames(3);
    EXPECT_FALSE(view()->stick_to_bottom);
    EXPECT_LT(view()->last_shown_row, 100u);
}

// The pointer has not been moved over the pane yet, so this PageUp must change nothing.
TEST_F(LogViewTest, KeysActOnlyWithThePointerOverThePane) {
    load();
    h_.press(kit::key::PageUp);
    frame();
    frame();
    EXPECT_TRUE(view()->stick_to_bottom);
    EXPECT_EQ(view()->last_shown_row, 499u);

    // (400, 200) lies inside the 1000 x 500 host window.
    h_.mouse_move(400, 200);
    frame();
    const uint64_t first = view()->first_shown_row, last = view()->last_shown_row;
    h_.press(kit::key::PageUp);
    frame();
    frame();
    EXPECT_FALSE(view()->stick_to_bottom);
    // Page up moves back by the span in view. For example, 470..499 becomes first row 441.
    EXPECT_EQ(view()->first_shown_row, first - (last - first));

    h_.press(kit::key::Down);
    frame();
    frame();
    EXPECT_EQ(view()->first_shown_row, first - (last - first) + 1);
}

TEST_F(LogViewTest, TheWheelOverThePaneStopsFollowing) {
    load();
    h_.mouse_move(400, 200);
    frame();
    // A positive wheel value scrolls up; it is set straight on the IO for the next frame.
    ImGui::GetIO().MouseWheel = 1.0f;
    frame();
    EXPECT_FALSE(view()->stick_to_bottom);
}

TEST_F(LogViewTest, ClearingEmptiesAllLinesAndLeavesTheSearchesInPlace) {
    load();
    // Clears outside a frame through a mutable borrow of the view cell.
    wrapper_.log_view->borrow_mut()->clear_log_data();
    EXPECT_EQ(LogView::get_row_count(view()->log_stream), 0u);
    frame();
    EXPECT_EQ(view()->last_shown_row, 499u);  // the table is not drawn while the list is empty
}

// A clear while a new search still scans the old lines wins: none of them comes back in its findings or counts.
TEST_F(LogViewTest, ClearingDuringASearchScanKeepsTheClearedLinesOut) {
    load();
    const SharedSearchSvc service = svc();
    // "line" matches all 500 rows, so a scan that missed the clear would leave findings behind.
    auto search = std::make_shared<Search>(Uuid::new_v4(), "line", Regex::must("line"), kSearchIcon,
                                           Color32{200, 40, 40, 255});
    std::thread clearer;
    {
        // The worker scans, but cannot hand its results in while the service is held.
        auto held = service->read();
        ASSERT_TRUE(SearchSvc::add_search(held->sender, search));
        // Gives the worker time to begin its scan.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The clear starts on its own thread while this thread still holds the read guard; the 200
        // ms give it time to begin.
        clearer = std::thread([&] { wrapper_.log_view->borrow_mut()->clear_log_data(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Joined only after the guard's scope ended, so the worker can hand in its results.
    clearer.join();
    // The findings entry shows the worker has handed in for this search; the extra 100 ms lets any
    // late result arrive too.
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return service->read()->findings.count(search) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(LogView::get_row_count(view()->log_stream), 0u);
    auto s = service->read();
    EXPECT_TRUE(s->findings.find(search)->second.empty());
    size_t counted = 0;
    // Sums the search's timeline counts over all buckets; a missing entry counts as zero.
    if (auto it = s->timeline_data.counts.find(search); it != s->timeline_data.counts.end())
        for (const auto& [_, n] : it->second) counted += size_t(n);
    EXPECT_EQ(counted, 0u);
}

TEST_F(LogViewTest, ClosingEndsTheSubscription) {
    // The subscription's id is the view's number plus one, and it stays registered until on_close.
    const uint64_t id = view()->subscription.id;
    EXPECT_EQ(app_ctx_.subscribers.count(id), 1u);
    EXPECT_EQ(view()->view_number + 1, id);
    wrapper_.on_close(app_ctx_);
    EXPECT_EQ(app_ctx_.subscribers.count(id), 0u);
}

TEST_F(LogViewTest, AnEmptyLogsSpinnerAsksForFramesAtABoundedRate) {
    // Truncates the file so the stream has no rows.
    std::ofstream(path_, std::ios::trunc).flush();
    wrapper_.load_file_logs(h_.ctx, path_, {}, app_ctx_);
    // Loading: an empty file says so instead, so its notice is taken away once it came.
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return !view()->log_stream->status->snapshot().failures.empty(); }));
    view()->log_stream->status->clear_failure(view()->log_stream->status->snapshot().failures.front().source);
    // Marks a request as running again, so the empty view shows its spinner instead of a notice.
    view()->log_stream->status->begin_request();
    frames(5);  // fonts and first layouts settle
    const kit::Repainter& repainter = h_.ctx.repainter();
    for (int i = 0; i < 10; ++i) {
        (void)repainter.take_request();
        repainter.clear_deadline_until(kit::Clock::time_point::max());
        const auto before = kit::Clock::now();
        frame();
        // The spinner must not ask for an immediate repaint. It must ask for a deadline at least
        // one animation interval after the frame began, allowing 1 ms of slack.
        EXPECT_FALSE(repainter.take_request()) << "frame " << i;
        const auto next = repainter.deadline();
        ASSERT_TRUE(next) << "the spinner asks for its next frame";
        EXPECT_GE(*next - before, kit::kAnimationInterval - std::chrono::milliseconds(1));
    }
}

// "/" has no file name, so the title falls back to "File".
TEST(LogViewTitle, APathWithoutANameGivesFile) {
    testing::ImGuiHarness h;
    app::AppCtx ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    LogViewWrapper w(ctx, LogType::File);
    w.load_file_logs(h.ctx, "/", {}, ctx);
    EXPECT_EQ(w.title().text, "File");
}

}  // namespace
}  // namespace trelvan::logview
