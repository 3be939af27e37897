/*
 * Tests the facet pane: the case-insensitive filter on values, the sort comparator, and the
 * counting in FacetFilters, then a FacetView in a real file tab. FacetViewTest writes 500 lines,
 * every fifth one with level=alpha and the rest with level=other. load_with_facet sends the worker
 * a column config that makes level a facet, waits until the counts arrive, and then shows the
 * pane. The tab tests click glyphs found right of the log pane and wait on the worker until the
 * filtered line count settles.
 */
#include "logview/facet_view.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

// The filter is expected in lower case, while the value is lower-cased letter by letter, including
// letters outside ASCII; an accented letter does not match its plain form, as "uber" against
// "über" and the Greek pair without the accent show.
TEST(FacetValueFilter, IgnoresCaseOfEveryLetter) {
    const struct {
        const char* value;
        const char* filter;  // lower-cased, as the view passes it
        bool kept;
    } cases[] = {
        {"error", "err", true},     {"Error", "err", true},    {"ERROR", "err", true},
        {"warn", "err", false},     {"anything", "", true},    {"", "", true},
        {"ÄRGER", "ärg", true},     {"Straße", "straß", true}, {"ΣΦΑΛΜΑ", "σφάλμα", false},
        {"ΣΦΆΛΜΑ", "σφάλμα", true}, {"ΣΦΆΛΜΑ", "σφάλ", true},  {"Über", "über", true},
        {"uber", "über", false},    {"Café-7", "é-7", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(facet_value_matches_filter(c.value, c.filter), c.kept) << c.value << " / " << c.filter;
}

// Each case gives ascending and then column, where column 1 sorts by count and column 0 by value;
// stable_sort keeps the counted order of a and b, which both have 5.
TEST(FacetSort, EqualKeysKeepTheirValueOrder) {
    using Pair = std::pair<std::string_view, uint32_t>;
    const std::vector<Pair> counted = {{"a", 5}, {"b", 5}, {"c", 2}};  // value order, as counted
    const struct {
        FacetSortState state;
        std::vector<std::string_view> order;
    } cases[] = {
        {{false, 1}, {"a", "b", "c"}},
        {{true, 1}, {"c", "a", "b"}},
        {{false, 0}, {"c", "b", "a"}},
        {{true, 0}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        std::vector<Pair> pairs = counted;
        std::stable_sort(pairs.begin(), pairs.end(),
                         [&](const Pair& a, const Pair& b) { return compare_facet_values(c.state, a, b); });
        std::vector<std::string_view> order;
        for (const auto& p : pairs) order.push_back(p.first);
        EXPECT_EQ(order, c.order) << "ascending " << c.state.ascending << " column " << int(c.state.column);
    }
}

TEST(FacetFilterEdits, CountsFollowChecksAndClears) {
    FacetFilters f;
    // Each checked value adds one to the count of its column and one to active_count.
    set_facet_value(f, "Pod", "a", true);
    set_facet_value(f, "Pod", "b", true);
    set_facet_value(f, "Container", "x", true);
    EXPECT_EQ(f.column_counts["Pod"], 2);
    EXPECT_EQ(f.column_counts["Container"], 1);
    EXPECT_EQ(f.active_count, 3);

    // Clearing a facet removes its filter map and its count and subtracts its checks from
    // active_count: 3 - 2 = 1.
    clear_facet(f, "Pod");
    EXPECT_EQ(f.active_count, 1);
    EXPECT_FALSE(f.filters.contains("Pod"));
    EXPECT_FALSE(f.column_counts.contains("Pod"));

    // Unchecking keeps the value with false and brings the counts to 0 instead of removing the
    // entries.
    set_facet_value(f, "Container", "x", false);
    EXPECT_EQ(f.active_count, 0);
    ASSERT_TRUE(f.filters.contains("Container"));
    EXPECT_EQ(f.filters["Container"].at("x"), false);
    EXPECT_EQ(f.column_counts["Container"], 0);

    // Clearing a facet that was never checked changes nothing.
    clear_facet(f, "Level");
    EXPECT_EQ(f.active_count, 0);
}

// A file tab whose lines carry a level; the level is made a facet as a column set does it.
class FacetViewTest : public LogViewTest {
protected:
    void SetUp() override {
        LogViewTest::SetUp();
        std::ofstream out(path_, std::ios::trunc);
        // i % 5 == 0 gives 100 alpha lines and 400 other lines.
        for (int i = 0; i < 500; ++i)
            out << "2024-01-01T00:00:00Z level=" << (i % 5 == 0 ? "alpha" : "other") << " line " << i << "\n";
    }
    void load_with_facet() {
        load();
        WorkerSender sender = svc()->read()->sender;
        // The worker extracts level with this regex and counts its values because the name is in
        // the facet set.
        ASSERT_TRUE(sender.send(
            worker_msg::ApplyColumnConfig{Regex::must("level=(?P<level>\\w+)"), std::set<std::string>{"level"}}));
        // The pane is shown only once both values are counted and other has all 400, so the tests
        // find settled tables.
        ASSERT_TRUE(testing::wait_until([&] {
            auto s = svc()->read();
            auto facets = s->facet_data.read();
            auto it = facets->values.find("level");
            return it != facets->values.end() && it->second.size() == 2 && it->second.at("other") == 400;
        }));
        svc()->write()->show_facet_view = true;
        frames(3);
    }
    // The glyphs of `c` in the body font right of the log pane.
    std::vector<ImRect> pane_glyphs(char c) {
        std::vector<ImRect> out;
        // Glyphs right of x = 700 belong to the pane rather than to the log table.
        for (const ImRect& r : testing::drawn_glyphs(h_.ctx.text_style_font(kit::TextStyle::Body), ImWchar(c)))
            if (r.Min.x > 700.0f) out.push_back(r);
        return out;
    }
    void lifts_filter_of_a_dropped_facet(bool pane_shown);
    // The vertices drawn in the pane's scroll area and the tables inside it.
    int tables_vertices() {
        // Returns -1 when no active scroll area exists; otherwise adds the vertices of the area
        // and of its child windows, whose names start with the area's name.
        const ImGuiWindow* area = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("facet_tables") != std::string_view::npos && w->Active) area = w;
        if (!area) return -1;
        int n = 0;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string_view(w->Name).starts_with(area->Name)) n += w->DrawList->VtxBuffer.Size;
        return n;
    }
};

TEST_F(FacetViewTest, WithoutAStreamOnlyTheHeadingIsDrawn) {
    auto [tx, rx] = unbounded_channel<LogViewMsg>();
    // The view is built only from the receiving end of a channel, so it has no stream to count
    // facets from.
    FacetView view(std::move(rx));
    for (int i = 0; i < 2; ++i)
        h_.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 500));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            view.show(ctx, app_ctx_);
            ImGui::End();
        });
    // The tables draw nothing, while a heading glyph 'F' is still drawn.
    EXPECT_EQ(tables_vertices(), 0);
    EXPECT_FALSE(testing::drawn_glyphs(h_.ctx.text_style_font(kit::TextStyle::Heading), ImWchar('F')).empty());
}

TEST_F(FacetViewTest, ACheckedValueFiltersTheTableAndClearingShowsAllAgain) {
    load_with_facet();
    EXPECT_GT(tables_vertices(), 0);

    // "alpha" is the only text of the pane with a "p".
    auto p = pane_glyphs('p');
    ASSERT_EQ(p.size(), 1u);
    // Checking alpha makes the worker keep its 100 lines, so the last row shown is 99.
    click(p.front());
    FacetFilters& filters = wrapper_.facet_view->borrow_mut()->facet_filters;
    EXPECT_EQ(filters.active_count, 1);
    ASSERT_TRUE(testing::wait_until([&] {
        auto s = svc()->read();
        return s->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 100;
    }));
    frames(3);
    EXPECT_EQ(view()->last_shown_row, 99u);
    for (const LogDataPtr& line : *view()->log_stream->filtered_lines->read())
        EXPECT_NE(line->content().find("level=alpha"), std::string_view::npos);

    // Clicking icon U+E4F8 clears every check; the table goes back to 500 lines and the icon is no
    // longer drawn.
    click_icon(U'\uE4F8');
    EXPECT_EQ(wrapper_.facet_view->borrow()->facet_filters.active_count, 0);
    ASSERT_TRUE(testing::wait_until([&] {
        auto s = svc()->read();
        return !s->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 500;
    }));
    frames(3);
    EXPECT_EQ(view()->last_shown_row, 499u);
    EXPECT_TRUE(icons(U'\uE4F8').empty());
}

TEST_F(FacetViewTest, AnAppliedColumnSetNamesItsFacets) {
    load_with_facet();
    CustomColumnConfig config;
    CustomColumnData level;
    level.ty = LogColumn::custom("level");
    level.facet = true;
    level.name = "Severity";
    CustomColumnData plain;
    plain.ty = LogColumn::custom("thread");
    plain.name = "Thread";
    config.column_data = {level, plain};
    // display_names gets entries only for columns marked facet, so level maps to Severity and
    // thread has no entry.
    ASSERT_TRUE(view()->log_view_msg_sender.send(LogViewMsg{{config, {"level"}}}));
    frames(2);
    const auto& names = wrapper_.facet_view->borrow()->display_names;
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.at("level"), "Severity");
    // "Severity" is drawn as the heading of the facet's value column.
    EXPECT_FALSE(testing::drawn_glyphs(h_.ctx.text_style_font(kit::TextStyle::Heading), ImWchar('y')).empty());
}

TEST_F(FacetViewTest, TheHeadersSortAndTheFilterNarrowsTheValues) {
    load_with_facet();
    // The count header: by count ascending, then descending; the value header then by value ascending.
    auto sort = [&] { return wrapper_.facet_view->borrow()->sort_states.at("level"); };
    // By default the table is sorted by value, descending.
    EXPECT_EQ(sort().column, 0);
    EXPECT_FALSE(sort().ascending);
    const auto count_header = [&] {
        auto t = testing::drawn_glyphs(h_.ctx.text_style_font(kit::TextStyle::Heading), ImWchar('C'));
        EXPECT_FALSE(t.empty());
        return t.empty() ? ImRect() : t.front();
    };
    // The first click on the count header sorts by count, ascending; the second reverses it.
    click(count_header());
    EXPECT_EQ(sort().column, 1);
    EXPECT_TRUE(sort().ascending);
    click(count_header());
    EXPECT_FALSE(sort().ascending);

    // "ALP" is typed in upper case, yet alpha is kept, so the view lower-cases the filter before
    // matching.
    wrapper_.facet_view->borrow_mut()->filter_texts["level"] = "ALP";
    frames(2);
    EXPECT_EQ(pane_glyphs('p').size(), 1u);
    // 'h' appears in both "alpha" and "other", so a single one shows that "other" is hidden.
    EXPECT_TRUE(pane_glyphs('h').size() == 1u);  // "alpha" only: "other" is filtered away
    wrapper_.facet_view->borrow_mut()->filter_texts["level"] = "nothing";
    frames(2);
    // A filter that no value contains leaves no value drawn.
    EXPECT_TRUE(pane_glyphs('p').empty());
}

// A column set without the checked facet, applied while the pane is hidden or shown: the table shows every line
// again, and the pane keeps no filter that no table of it shows.
void FacetViewTest::lifts_filter_of_a_dropped_facet(bool pane_shown) {
    load_with_facet();
    auto p = pane_glyphs('p');
    ASSERT_EQ(p.size(), 1u);
    click(p.front());
    ASSERT_TRUE(testing::wait_until([&] {
        return svc()->read()->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 100;
    }));
    frames(2);
    ASSERT_EQ(view()->last_shown_row, 99u);

    // The pane is set to the state under test before the new column set is applied.
    svc()->write()->show_facet_view = pane_shown;
    // Off the table, which keeps its rows still under the pointer rather than follow the end.
    h_.mouse_move(-100, -100);
    CustomColumnConfig config;
    config.name = "no level facet";
    config.regex = "level=(?P<kind>\\w+)";
    CustomColumnData kind;
    kind.ty = LogColumn::custom("kind");
    kind.facet = true;
    kind.name = "Kind";
    CustomColumnData content;
    content.ty = LogColumn::Content;
    content.visible = true;
    config.column_data = {kind, content};
    // The new set keeps no level column, so the worker must lift the filter on level; the wait
    // draws a frame on each poll so the tab can follow.
    wrapper_.log_view->borrow_mut()->apply_column_config(config, app_ctx_);
    ASSERT_TRUE(testing::wait_until([&] {
        frame();
        return !svc()->read()->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 500 &&
               view()->last_shown_row == 499u;
    }));

    svc()->write()->show_facet_view = true;
    frames(3);
    {
        const FacetFilters& filters = wrapper_.facet_view->borrow()->facet_filters;
        // The check on level is gone from every count and map, not just turned off.
        EXPECT_EQ(filters.active_count, 0);
        EXPECT_TRUE(filters.filters.empty());
        EXPECT_TRUE(filters.column_counts.empty());
    }
    // A value of the facet the set has now filters by that facet alone.
    auto alpha = pane_glyphs('p');
    ASSERT_EQ(alpha.size(), 1u);
    click(alpha.front());
    ASSERT_TRUE(testing::wait_until([&] {
        return svc()->read()->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 100;
    }));
    // The new check is held under the set's own facet, not under level.
    EXPECT_EQ(wrapper_.facet_view->borrow()->facet_filters.filters.count("level"), 0u);
}

// The same scenario with the pane hidden while the set is applied.
TEST_F(FacetViewTest, AColumnSetWithoutTheCheckedFacetLiftsItsFilterWithThePaneHidden) {
    lifts_filter_of_a_dropped_facet(false);
}

// The same scenario with the pane still shown.
TEST_F(FacetViewTest, AColumnSetWithoutTheCheckedFacetLiftsItsFilterWithThePaneShown) {
    lifts_filter_of_a_dropped_facet(true);
}

}  // namespace
}  // namespace trelvan::logview
