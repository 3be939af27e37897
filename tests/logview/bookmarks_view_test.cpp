/*
 * Tests bookmarking of log lines, first on a BookmarksView alone and then through a loaded
 * 500-line file tab drawn in the harness. The unit test checks that the list keeps the order in
 * which lines were toggled on, and that the id set stays in step with it. The fixture tests find
 * rows by a marker glyph drawn in each row. They click a line number to toggle a bookmark, open
 * the bookmarks window from the toolbar, and check that a click on row content opens the detail
 * view instead of bookmarking. Each of these tests loads the tab, parks the pointer and draws one
 * frame before its first click, so that rows have positions.
 */
#include "logview/bookmarks_view.hpp"

#include <gtest/gtest.h>

#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

// Builds a file-source line that holds only the given content; each call makes a separate line
// object, so the id-set checks see distinct lines.
LogDataPtr make_line(std::string content) {
    return LogData::create(LogData::Init{std::nullopt, content, random_u64(), file_line_source(), {}, std::nullopt});
}

// Copies each line's content so that a whole bookmark list can be compared against a vector of
// strings in one assertion.
std::vector<std::string> contents(const LogList& lines) {
    std::vector<std::string> out;
    for (const LogDataPtr& l : lines) out.emplace_back(l->content());
    return out;
}

TEST(Bookmarks, KeepTheOrderOfBookmarkingAndToggleOff) {
    const LogDataPtr a = make_line("a"), b = make_line("b"), c = make_line("c");
    BookmarksView view;
    // The lines are toggled in the order c, a, b, which differs from the order they were made in,
    // so the expected list shows that toggle order is what counts.
    view.toogle_bookmark(c);
    view.toogle_bookmark(a);
    view.toogle_bookmark(b);
    EXPECT_EQ(contents(view.lines), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(view.ids, (std::unordered_set<Uuid>{a->id(), b->id(), c->id()}));

    // A second toggle of a takes it out of both the list and the id set, while c and b keep their
    // relative order.
    view.toogle_bookmark(a);
    EXPECT_EQ(contents(view.lines), (std::vector<std::string>{"c", "b"}));
    EXPECT_FALSE(view.ids.count(a->id()));

    // Toggling a on and then off again leaves the same two lines; the size check shows that no
    // stray id remains in the set.
    view.toogle_bookmark(a);
    view.toogle_bookmark(a);
    EXPECT_EQ(contents(view.lines), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(view.ids.size(), 2u);
}

// A file tab of 500 lines; rows are found by the no-match marker each of them shows in its Matches column.
class BookmarksTabTest : public LogViewTest {
protected:
    // Takes the proportional font one point above the body size and returns the rectangle of every
    // marker glyph drawn in that font in the given window; marks[k] is taken as the k-th visible
    // row.
    std::vector<ImRect> row_marks(const ImGuiWindow* window) {
        ImFont* font =
            h_.ctx.font(kit::FontId{app::util::get_body_font_size(h_.ctx) + 1.0f, kit::FontFamily::proportional()});
        return testing::drawn_glyphs(font, ImWchar(0x23FA), window);
    }
    ImGuiWindow* host() { return testing::find_window("host"); }
    ImGuiWindow* bookmarks_window() { return testing::find_window("Bookmarks"); }
    // Turns a point into a 2x2 rectangle, because the fixture's click aims at rectangles.
    void click_at(float x, float y) { click(ImRect(x - 1, y - 1, x + 1, y + 1)); }
    // Clicks the line number of the k-th row in view of the main table; the line it bookmarked or removed.
    void click_line_number(size_t k) {
        auto marks = row_marks(host());
        ASSERT_GT(marks.size(), k);
        // x = 20 falls in the line-number column at the host's left edge, and y is the k-th
        // marker's centre, so the click hits that row's number.
        click_at(20, marks[k].GetCenter().y);
    }
    // Reaches the bookmark state through the wrapper's log view so that each test can read it
    // again after every click.
    BookmarksView& bookmarks() { return wrapper_.log_view->borrow_mut()->bookmarks_view; }
};

TEST_F(BookmarksTabTest, ALineNumberAddsTheLineAndASecondClickRemovesIt) {
    load();
    // Parks the pointer at (990, 5), away from the line-number column, before the first frame lays
    // out the rows.
    h_.mouse_move(990, 5);
    frame();
    ImFont* mark_font = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::named(app::style::kPhosphor)});
    // No bookmark mark is drawn yet, so the single mark found after the click can only come from
    // that click.
    EXPECT_TRUE(testing::drawn_glyphs(mark_font, ImWchar(0xE0EA), host()).empty());

    click_line_number(5);
    ASSERT_EQ(bookmarks().lines.size(), 1u);
    const LogDataPtr line = bookmarks().lines[0];
    // Two frames let the table redraw with the new bookmark before its mark is looked up.
    frames(2);
    auto marks = testing::drawn_glyphs(mark_font, ImWchar(0xE0EA), host());
    ASSERT_EQ(marks.size(), 1u);
    // The mark must sit on the clicked row: its centre lies within 4 pixels of the sixth row's
    // marker.
    EXPECT_NEAR(marks[0].GetCenter().y, row_marks(host())[5].GetCenter().y, 4.0f);

    click_line_number(8);
    ASSERT_EQ(bookmarks().lines.size(), 2u);
    EXPECT_EQ(bookmarks().lines[0], line);  // in the order of bookmarking

    click_line_number(5);
    ASSERT_EQ(bookmarks().lines.size(), 1u);
    // Clicking row 5 a second time removes the first bookmark and leaves only the line from row 8.
    EXPECT_NE(bookmarks().lines[0], line);
}

TEST_F(BookmarksTabTest, TheWindowListsTheBookmarksAndDeletesThem) {
    load();
    h_.mouse_move(990, 5);
    frame();
    // Bookmarked later row first: the window keeps that order.
    click_line_number(9);
    click_line_number(3);
    ASSERT_EQ(bookmarks().lines.size(), 2u);
    const LogDataPtr first = bookmarks().lines[0], second = bookmarks().lines[1];
    // The first entry holds the later row's content, which shows that the list follows bookmarking
    // order and not file order.
    EXPECT_GT(first->content(), second->content());

    ASSERT_FALSE(bookmarks().open);
    click_icon(U'\uE0EC');  // the toolbar's toggle
    ASSERT_TRUE(bookmarks().open);
    frames(2);
    ASSERT_TRUE(bookmarks_window() && bookmarks_window()->Active);
    auto deletes = icons(U'\uE4A6', bookmarks_window());
    ASSERT_EQ(deletes.size(), 2u);
    // The delete icons follow the list order from top to bottom.
    EXPECT_LT(deletes[0].Min.y, deletes[1].Min.y);

    // Line numbers there are plain labels.
    auto marks = row_marks(bookmarks_window());
    ASSERT_EQ(marks.size(), 2u);
    // Clicks midway between the first delete icon and the first line-number label; the count stays
    // at 2, so a click on the label neither deletes nor toggles.
    click_at((deletes[0].Max.x + marks[0].Min.x) * 0.5f, marks[0].GetCenter().y);
    EXPECT_EQ(bookmarks().lines.size(), 2u);

    click(deletes[0]);
    ASSERT_EQ(bookmarks().lines.size(), 1u);
    EXPECT_EQ(bookmarks().lines[0], second);
    EXPECT_EQ(bookmarks().ids, (std::unordered_set<Uuid>{second->id()}));

    // The icons are read again after the first delete, because the remaining row has moved up.
    click(icons(U'\uE4A6', bookmarks_window()).at(0));
    EXPECT_TRUE(bookmarks().lines.empty());
    frames(2);
    EXPECT_TRUE(icons(U'\uE4A6', bookmarks_window()).empty());
    EXPECT_TRUE(bookmarks().open);  // the empty window stays, with its hint
}

TEST_F(BookmarksTabTest, AClickOnABookmarkedLineOpensItsDetails) {
    load();
    h_.mouse_move(990, 5);
    frame();
    click_line_number(4);
    ASSERT_EQ(bookmarks().lines.size(), 1u);
    const LogDataPtr line = bookmarks().lines[0];
    // Opens the bookmarks window directly instead of through the toolbar toggle.
    bookmarks().open = true;
    frames(2);
    auto marks = row_marks(bookmarks_window());
    ASSERT_EQ(marks.size(), 1u);
    // 120 pixels to the right of the marker lands on the row's content, and clicking there selects
    // that bookmarked line in the detail view.
    click_at(marks[0].Max.x + 120, marks[0].GetCenter().y);
    frames(2);
    const DetailLogView& details = view()->detail_log_view;
    ASSERT_TRUE(details.open && details.selected);
    // details.selected is an index into the stream's lines, not into the bookmark list, so looking
    // it up there must give back the bookmarked line.
    EXPECT_EQ((*view()->log_stream->lines->read())[*details.selected], line);
    EXPECT_EQ(details.rows, 100u);
    ASSERT_TRUE(details.text);
    // The detail text starts with the selected line and its newline.
    EXPECT_EQ(details.text->substr(0, line->content().size() + 1), std::string(line->content()) + "\n");
}

TEST_F(BookmarksTabTest, AClickOnARowOpensTheDetailsOfThatLineAndTheOnesAfter) {
    load();
    h_.mouse_move(990, 5);
    frame();
    auto marks = row_marks(host());
    ASSERT_GT(marks.size(), 10u);
    // 200 pixels to the right of the fourth row's marker lands on that row's content.
    click_at(marks[3].Max.x + 200, marks[3].GetCenter().y);
    frames(2);
    const DetailLogView& details = view()->detail_log_view;
    ASSERT_TRUE(details.open && details.selected);
    const uint64_t row = *details.selected;
    std::string expected;
    {
        auto lines = view()->log_stream->lines->read();
        // The expected text is up to 100 lines starting at the selected row and stopping at the
        // stream's end, each ended by a newline, which matches the default rows.
        for (uint64_t i = row; i < std::min<uint64_t>(row + 100, lines->size()); ++i)
            expected += std::string((*lines)[i]->content()) + "\n";
    }
    EXPECT_EQ(details.text, expected);
    EXPECT_TRUE(bookmarks().lines.empty());  // a click on the content bookmarks nothing

    // Escape closes the details window on the next frame.
    h_.press(kit::key::Escape);
    frame();
    EXPECT_FALSE(view()->detail_log_view.open);
}

}  // namespace
}  // namespace trelvan::logview
