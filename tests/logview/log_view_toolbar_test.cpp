/*
 * Tests the log view's toolbar. search_query is checked on its own. The rest use ToolbarTest,
 * which loads the 500-line file and rests the pointer over the pane so keys reach the view.
 * Buttons are found by where their icon glyphs were drawn in the last frame and clicked through
 * the harness. Searches go to the shared search service and its worker registers them on another
 * thread, so tests poll the service before checking findings. Frames are drawn after each action
 * so the toolbar shows the new state.
 */
#include <gtest/gtest.h>

#include "log_view_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/text_probe.hpp"

namespace trelvan::logview {
namespace {

using namespace std::chrono_literals;

// Case-insensitive mode escapes every regex metacharacter, backslash included, and prefixes
// "(?i)". Regex mode passes the text through unchanged, even an invalid "(".
TEST(SearchQuery, EscapesTheTextInCaseInsensitiveModeOnly) {
    const struct {
        const char* text;
        SearchMode mode;
        const char* query;
    } cases[] = {
        {"a.b*", SearchMode::CaseInsensitive, "(?i)a\\.b\\*"},
        {"\\d", SearchMode::CaseInsensitive, "(?i)\\\\d"},
        {"\\+*?^$()[]{}|.", SearchMode::CaseInsensitive, "(?i)\\\\\\+\\*\\?\\^\\$\\(\\)\\[\\]\\{\\}\\|\\."},
        {"Error 42", SearchMode::CaseInsensitive, "(?i)Error 42"},
        {"a.b*", SearchMode::Regex, "a.b*"},
        {"(", SearchMode::Regex, "("},
    };
    for (const auto& c : cases) EXPECT_EQ(search_query(c.text, c.mode), c.query) << c.text;
    // Every escaped text finds itself literally, whatever its case.
    auto re = Regex::compile(search_query("\\+*?^$()[]{}|.", SearchMode::CaseInsensitive));
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->is_match("x\\+*?^$()[]{}|.y"));
    EXPECT_TRUE(Regex::compile(search_query("ERROR", SearchMode::CaseInsensitive))->is_match("an error"));
}

class ToolbarTest : public LogViewTest {
protected:
    // Two frames after moving the pointer so the pane counts as hovered before any test presses a
    // key.
    void SetUp() override {
        LogViewTest::SetUp();
        load();
        h_.mouse_move(400, 300);
        frames(2);
    }
    // Ctrl+F with the pointer over the pane, then the text, then Enter.
    void search_for(const std::string& text) {
        // Two frames give the box its keyboard focus before typing.
        h_.press(kit::key::F, kit::kCtrl);
        frames(2);
        h_.type_text(text);
        frame();
        h_.press(kit::key::Enter);
        frame();
    }
    size_t search_count() { return svc()->read()->searches.size(); }
    // Waits until the worker has registered `n` searches.
    void wait_for_searches(size_t n) {
        ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->findings.size() == n; }));
        frames(2);
    }
};

TEST_F(ToolbarTest, EnterStartsTheSearchAndEmptiesTheBox) {
    // Upper-case text still finds lower-case lines; the query keeps the text as typed after
    // "(?i)".
    search_for("LINE 42");
    EXPECT_EQ(view()->search_text, "");
    wait_for_searches(1);
    Color32 color;
    {
        auto s = svc()->read();
        const auto& [search, findings] = *s->findings.begin();
        EXPECT_EQ(search->name(), "LINE 42");
        EXPECT_EQ(search->query.source(), "(?i)LINE 42");
        EXPECT_EQ(search->icon(), kSearchIcon);
        EXPECT_EQ(findings.size(), 11u);  // line 42 and line 420 to 429
        color = search->color();
    }
    // The strip shows the label in the search's colour.
    EXPECT_TRUE(testing::drawn_color(color));
}

TEST_F(ToolbarTest, AnInvalidRegexKeepsTheTextAndIsLogged) {
    click_icon(U'\uE0AA');  // "Regex search"
    EXPECT_EQ(view()->search_mode, SearchMode::Regex);
    // The capture starts right before the search, so only its failure is counted.
    testing::LogCapture logs;
    search_for("line (");
    // A failed query keeps its text in the box and registers no search.
    EXPECT_EQ(view()->search_text, "line (");
    EXPECT_EQ(logs.count_lines("error trelvan::log_view: Failed to search: "), 1u) << logs.all();
    EXPECT_EQ(search_count(), 0u);

    click_icon(U'\uE6EE');  // "Search case insensitive"
    EXPECT_EQ(view()->search_mode, SearchMode::CaseInsensitive);
}

TEST_F(ToolbarTest, AnInvalidRegexSaysWhyBesideTheBoxUntilTheTextChanges) {
    click_icon(U'\uE0AA');  // "Regex search"
    // Builds the message from the regex library's own error for the same pattern, so the wording
    // is not written into the test.
    const std::string why = "Invalid regex: " + Regex::compile("(abc").message();
    search_for("(abc");
    frames(3);
    EXPECT_TRUE(testing::text_drawn(why)) << testing::drawn_text().text;
    const auto box = testing::text_position("(abc");
    const auto message = testing::text_position(why);
    ASSERT_TRUE(box && message);
    // The message sits right of the box and within one frame height of it, i.e. on the same row.
    EXPECT_GT(message->x, box->x);
    EXPECT_LT(std::abs(message->y - box->y), ImGui::GetFrameHeight());
    // Focusing the box empties it: the text has changed.
    h_.press(kit::key::F, kit::kCtrl);
    frames(2);
    EXPECT_EQ(view()->search_text, "");
    EXPECT_FALSE(testing::text_drawn("Invalid regex")) << testing::drawn_text().text;
}

TEST_F(ToolbarTest, FocusingTheBoxEmptiesIt) {
    h_.press(kit::key::F, kit::kCtrl);
    frames(2);
    h_.type_text("never searched");
    frame();
    // Away without Enter: the text stays.
    click(ImRect(ImVec2(390, 290), ImVec2(410, 310)));
    EXPECT_EQ(view()->search_text, "never searched");
    EXPECT_EQ(search_count(), 0u);
    // That click landed on a row and opened its details; Escape closes them, leaving the pointer over the pane.
    h_.press(kit::key::Escape);
    frames(2);
    h_.mouse_move(400, 300);
    h_.press(kit::key::F, kit::kCtrl);
    frames(2);
    EXPECT_EQ(view()->search_text, "");
    h_.press(kit::key::Enter);
    frame();
    EXPECT_EQ(search_count(), 0u);  // an empty box starts nothing
}

TEST_F(ToolbarTest, AFileTabOffersNeitherTimelineNorSaving) {
    // Each of these six icons must be drawn exactly once on a file tab.
    for (char32_t shown : {U'\uEC54', U'\uE518', U'\uE0EC', U'\uE30C', U'\uE6EE', U'\uE0AA'})
        EXPECT_EQ(icons(shown).size(), 1u) << std::hex << uint32_t(shown);
    // Timeline, saving, and facets before any column set gave the file facet counts.
    for (char32_t hidden : {U'\uE150', U'\uE248', U'\uE266'})
        EXPECT_TRUE(icons(hidden).empty()) << std::hex << uint32_t(hidden);
}

TEST_F(ToolbarTest, APodTabOffersSavingBeforeClearing) {
    // Switches the view itself to a pod log type, without loading pods.
    wrapper_.log_view->borrow_mut()->log_type = LogType::K8s;
    frames(2);
    const auto save = icons(U'\uE248'), clear = icons(U'\uEC54');
    ASSERT_EQ(save.size(), 1u);
    ASSERT_EQ(clear.size(), 1u);
    // The save button must end left of the clear button.
    EXPECT_LT(save[0].Max.x, clear[0].Min.x);
}

TEST_F(ToolbarTest, TheFacetButtonAppearsWithFacetCountsAndFlipsThePane) {
    // Writing a count straight into the service's facet data is enough to make the facet button
    // appear.
    svc()->read()->facet_data.write()->values["Level"]["INFO"] = 3;
    frames(2);
    click_icon(U'\uE266');
    EXPECT_TRUE(svc()->read()->show_facet_view);
    frame();
    // The tile's visibility follows the flag one frame later.
    EXPECT_TRUE(wrapper_.tree.core.store.is_visible(wrapper_.facet_tile));
    click_icon(U'\uE266');
    EXPECT_FALSE(svc()->read()->show_facet_view);
}

TEST_F(ToolbarTest, ScrollToBottomJumpsToTheEndWhenSwitchedOn) {
    // Works because SetUp left the pointer over the pane.
    h_.press(kit::key::PageUp);
    frames(2);
    ASSERT_FALSE(view()->stick_to_bottom);
    const uint64_t last = view()->last_shown_row;
    ASSERT_LT(last, 499u);

    // Clicks by hand so the end is checked on the release frame itself, with no frames after it.
    auto button = icons(U'\uE518');
    ASSERT_EQ(button.size(), 1u);
    h_.mouse_move(button[0].GetCenter().x, button[0].GetCenter().y);
    frame();
    h_.mouse_button(0, true);
    frame();
    h_.mouse_button(0, false);
    frame();  // the click's frame
    EXPECT_TRUE(view()->stick_to_bottom);
    EXPECT_EQ(view()->last_shown_row, 499u);

    // A second click switches following off again.
    click_icon(U'\uE518');
    EXPECT_FALSE(view()->stick_to_bottom);
    frames(2);
    EXPECT_EQ(view()->last_shown_row, 499u);  // switching off leaves the view where it is
}

TEST_F(ToolbarTest, BookmarksFlipsTheWindowFlagAndClearEmptiesTheLog) {
    click_icon(U'\uE0EC');
    EXPECT_TRUE(view()->bookmarks_view.open);
    click_icon(U'\uE0EC');
    EXPECT_FALSE(view()->bookmarks_view.open);

    search_for("line 7");
    wait_for_searches(1);
    // Clearing empties the rows but keeps the search; only its findings are emptied.
    click_icon(U'\uEC54');
    EXPECT_EQ(LogView::get_row_count(view()->log_stream), 0u);
    auto s = svc()->read();
    EXPECT_EQ(s->searches.size(), 1u);
    EXPECT_TRUE(s->findings.begin()->second.empty());
}

TEST_F(ToolbarTest, ASavedSearchRunsFromTheMenu) {
    // "7$" matches rows ending in 7: 7, 17, ..., 497, which is 50 rows.
    SavedSearch saved{.id = Uuid::new_v4(), .name = "Sevens", .query = Regex::must("7$"), .color = {10, 20, 30, 255}};
    app_ctx_.config->borrow_mut()->saved_searches.push_back(saved);
    click_icon(U'\uE30C');
    frame();
    // The menu's own "Search" icon, not the toolbar's.
    auto all = icons(U'\uE30C');
    // One icon belongs to the toolbar and one to the menu entry; the second drawn is taken to be
    // the menu's.
    ASSERT_EQ(all.size(), 2u);
    click(all[1]);
    wait_for_searches(1);
    auto s = svc()->read();
    const SearchPtr& search = s->searches.front();
    // Runs as a new search with a fresh id but the saved name and colour.
    EXPECT_NE(search->id, saved.id);
    EXPECT_EQ(search->name(), "Sevens");
    EXPECT_EQ(search->color(), saved.color);
    EXPECT_EQ(s->findings.begin()->second.size(), 50u);
}

TEST(RunSavedSearch, WithoutAStreamNothingHappens) {
    testing::ImGuiHarness h;
    app::AppCtx ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    LogViewWrapper w(ctx, LogType::File);
    // Nothing was loaded, so the stream is null and the call must leave it so.
    w.log_view->borrow_mut()->run_saved_search(SavedSearch{.name = "x", .query = Regex::must("x")});
    EXPECT_EQ(w.log_view->borrow()->log_stream, nullptr);
}

TEST_F(ToolbarTest, RunningASavedSearchTwiceAddsTwoSearches) {
    const SavedSearch saved{.id = Uuid::new_v4(), .name = "Nines", .query = Regex::must("9")};
    wrapper_.log_view->borrow_mut()->run_saved_search(saved);
    wrapper_.log_view->borrow_mut()->run_saved_search(saved);
    ASSERT_TRUE(testing::wait_until([&] { return search_count() == 2; }));
    auto s = svc()->read();
    // Each run gets its own id, so running the same saved search twice gives two searches.
    EXPECT_NE(s->searches[0]->id, s->searches[1]->id);
}

}  // namespace
}  // namespace trelvan::logview
