/*
 * Tests the saved searches menu. matches_filter selects rows by name, and show_table draws the
 * list from the app config, where clicks on a row's icons act on that entry. A harness drives
 * frames of a fixed 400 by 300 window. Icons are found by the rectangles where their glyphs were
 * drawn, and a click is a move, a press and a release, each followed by a frame. Changes are read
 * back from the shared config.
 */
#include "logview/saved_searches_view.hpp"

#include <gtest/gtest.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::logview::saved_searches_view {
namespace {

// Each search gets a fresh id and a regex compiled from the query; the color has a default, so
// callers may leave it out.
SavedSearch saved(std::string name, std::string query, Color32 color = {120, 130, 140, 255}) {
    return SavedSearch{.id = Uuid::new_v4(), .name = std::move(name), .query = Regex::must(query), .color = color};
}

// Only the name is matched, never the query: "Warnings", whose query is "err", is dropped by the
// filter "err". An empty filter keeps every entry, and case folding also covers non-ASCII letters,
// as "überl" finds "Überlauf".
TEST(SavedSearchFilter, MatchesNamesOnlyWithoutCase) {
    const SavedSearch errors = saved("Errors", "warn"), warnings = saved("Warnings", "err"),
                      umlaut = saved("Überlauf", "x");
    const struct {
        const SavedSearch* search;
        const char* filter;
        bool kept;
    } cases[] = {
        {&errors, "err", true},     {&warnings, "err", false}, {&errors, "ERR", true},
        {&warnings, "", true},      {&errors, "rs", true},     {&errors, "errors!", false},
        {&umlaut, "überl", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_filter(*c.search, c.filter), c.kept) << c.search->name << " / " << c.filter;
}

class SavedSearchesTableTest : public ::testing::Test {
protected:
    // Fonts and styles are set before drawing. The table is drawn for three frames before a test
    // starts, so glyph positions exist to click.
    void SetUp() override {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
        app_ctx_.config->borrow_mut()->saved_searches = {saved("Errors", "error"), saved("Warnings", "warn")};
        frames(3);
    }
    // The window is pinned at the origin with a fixed size, so glyphs stay in place from frame to
    // frame and clicks land where icons were found.
    void frame() {
        h_.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            show_table(ctx, app_ctx_, filter_, to_run_);
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Rectangles where the glyph was drawn at size 14 in the given icon font, in drawing order,
    // which the tests use as row order.
    std::vector<ImRect> icons(char32_t glyph, const char* family = app::style::kPhosphor) {
        return testing::drawn_glyphs(h_.ctx.font(kit::FontId{14.0f, kit::FontFamily::named(family)}), ImWchar(glyph));
    }
    // Clicks the icon in the given row.
    void click(char32_t glyph, size_t row, const char* family = app::style::kPhosphor) {
        auto found = icons(glyph, family);
        // The test stops if fewer icons were drawn than the row index needs.
        ASSERT_GT(found.size(), row);
        const ImVec2 c = found[row].GetCenter();
        h_.mouse_move(c.x, c.y);
        frame();
        h_.mouse_button(0, true);
        frame();
        h_.mouse_button(0, false);
        frame();
    }
    // A copy of the current list from the config, showing any edits the table made.
    std::vector<SavedSearch> list() { return app_ctx_.config->borrow()->saved_searches; }

    testing::ImGuiHarness h_;
    app::AppCtx app_ctx_{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    std::string filter_;
    std::optional<SavedSearch> to_run_;
};

// The handed-over search must equal the config entry for that row, field by field.
TEST_F(SavedSearchesTableTest, TheSearchIconHandsOverACopy) {
    click(U'\uE30C', 1);
    ASSERT_TRUE(to_run_);
    EXPECT_EQ(*to_run_, list()[1]);
}

// Once set, the icon is drawn from the filled font in a highlight color, and clicking the filled
// glyph clears the setting again. Only the clicked row changes.
TEST_F(SavedSearchesTableTest, DefaultTogglesAndShowsTheFilledGlyph) {
    EXPECT_FALSE(testing::drawn_color(Color32{226, 224, 102, 255}));
    click(U'\uE46A', 0);
    EXPECT_TRUE(list()[0].is_default);
    EXPECT_FALSE(list()[1].is_default);
    frames(2);  // the fill style is rasterised on its first use
    EXPECT_EQ(icons(U'\uE46A', app::style::kPhosphorFill).size(), 1u);
    EXPECT_TRUE(testing::drawn_color(Color32{226, 224, 102, 255}));
    click(U'\uE46A', 0, app::style::kPhosphorFill);
    EXPECT_FALSE(list()[0].is_default);
}

// The hover text of a name shows over the name itself, from its icon to the end of its cell.
TEST_F(SavedSearchesTableTest, TheNamesHoverTextShowsOverTheName) {
    const auto runs = icons(U'\uE30C');
    ASSERT_EQ(runs.size(), 2u);
    const float y = runs[1].GetCenter().y;
    // Points from the icon to well inside the cell must each bring up an active tooltip window
    // after three frames.
    for (float x : {10.0f, 20.0f, 40.0f, 60.0f, 120.0f}) {
        h_.mouse_move(x, y);
        frames(3);
        const ImGuiWindow* tip = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tip = w;
        EXPECT_TRUE(tip) << "no hover text at x " << x;
    }
}

// Deleting the first row must leave only the second entry, checked by id.
TEST_F(SavedSearchesTableTest, DeleteRemovesThatEntryOnly) {
    const Uuid kept = list()[1].id;
    click(U'\uE4A8', 0);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].id, kept);
}

TEST_F(SavedSearchesTableTest, EditModeRenamesInPlaceUntilEnter) {
    click(U'\uE3AE', 0);
    ASSERT_TRUE(list()[0].edit_mode);
    // The name edit takes the row's first column: click into it, replace the text, Enter.
    auto edit_icon = icons(U'\uE3AE');
    ASSERT_FALSE(edit_icon.empty());
    // The icon row's y is reused to click the name field at x 100 in the same row.
    const float y = edit_icon[0].GetCenter().y;
    h_.mouse_move(100, y);
    frame();
    h_.mouse_button(0, true);
    frame();
    h_.mouse_button(0, false);
    frame();
    // Ctrl+A selects the old name so the typed text replaces it; Enter stores the name and leaves
    // edit mode.
    h_.press(kit::key::A, kit::kCtrl);
    frame();
    h_.type_text("Failures");
    frame();
    h_.press(kit::key::Enter);
    frame();
    EXPECT_EQ(list()[0].name, "Failures");
    EXPECT_FALSE(list()[0].edit_mode);
}

// With the filter "warn", only the Warnings row is drawn, so its delete icon is the first one
// found, and deleting it leaves Errors.
TEST_F(SavedSearchesTableTest, TheFilterHidesOtherRows) {
    filter_ = "warn";
    frames(2);
    EXPECT_EQ(icons(U'\uE4A8').size(), 1u);
    click(U'\uE4A8', 0);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].name, "Errors");
}

}  // namespace
}  // namespace trelvan::logview::saved_searches_view
