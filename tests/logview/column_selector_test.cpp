/*
 * Tests a log view's column menu: which columns each kind of tab offers, ticking and dragging
 * rows, and the submenu of stored custom column sets, as well as apply_column_config called
 * directly. ColumnMenuTest loads a file tab and finds rows by the handle glyph drawn at each
 * offered row. It derives check box positions from the handle rectangles and drives drags as mouse
 * moves spread over several frames. Stored sets go into the shared config under their key; the
 * submenu lists them and either opens the editor or applies the set. Applying a set rebuilds the
 * view's columns and lets the worker fill the facet values.
 */
#include <gtest/gtest.h>

#include "log_view_fixture.hpp"
#include "logview/constants.hpp"
#include "support/log_capture.hpp"

namespace trelvan::logview {
namespace {

// Icon code points the tests look for: the menu button, the drag handle of each offered row, and
// the edit button of each stored set.
constexpr char32_t kColumnsGlyph = U'\uE270';
constexpr char32_t kHandleGlyph = U'\uEAE2';
constexpr char32_t kEditGlyph = U'\uE3AE';

// Reduces columns to their names so that order checks can compare whole lists.
std::vector<std::string> names(const std::vector<components::ColumnDef>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(c.name);
    return out;
}

// Builds a set whose regex captures the digits after "line " into group Num. It starts from the
// columns given by init_column_data(false) and adds a visible, faceted, default Num column shown
// as Number.
CustomColumnConfig level_set(std::string name) {
    CustomColumnConfig set{std::move(name), R"(line (?<Num>\d+))", 1, extract_custom_columns::init_column_data(false)};
    set.column_data.push_back(CustomColumnData{
        .ty = LogColumn::custom("Num"), .visible = true, .facet = true, .is_default = true, .name = "Number"});
    return set;
}

class ColumnMenuTest : public LogViewTest {
protected:
    // Every test starts on a loaded file tab, with the pointer inside it and two frames drawn, so
    // that the toolbar icons exist for click_icon.
    void SetUp() override {
        LogViewTest::SetUp();
        load();
        h_.mouse_move(400, 300);
        frames(2);
    }
    void open_menu() {
        // One frame after the click lets the popup lay out its rows before the handles are read.
        click_icon(kColumnsGlyph);
        frame();
    }
    // The handles of the offered rows, top to bottom.
    std::vector<ImRect> handles() { return icons(kHandleGlyph); }
    // Presses at the start point, moves in four equal steps along y only, then releases, with a
    // frame at each step so the drag sees movement before the drop; from y = 100 to y = 60, for
    // example, the pointer passes 90, 80, 70 and 60.
    void drag(ImVec2 from, ImVec2 to) {
        h_.mouse_move(from.x, from.y);
        frame();
        h_.mouse_button(0, true);
        frame();
        for (int step = 1; step <= 4; ++step) {
            h_.mouse_move(from.x, from.y + (to.y - from.y) * float(step) / 4);
            frame();
        }
        h_.mouse_button(0, false);
        frames(2);
    }
    // The check box right of a row's handle.
    ImRect box_of(const ImRect& handle) {
        // The box begins one item spacing to the right of the handle; the extra 6 pixels and the
        // 2-pixel width aim inside the box rather than at its edge.
        const float x = handle.Max.x + ImGui::GetStyle().ItemSpacing.x + 6;
        return ImRect(ImVec2(x, handle.Min.y), ImVec2(x + 2, handle.Max.y));
    }
    void store(const std::string& key, CustomColumnConfig set) {
        auto settings = app_ctx_.config->borrow_mut();
        // The optional map is created on first use so that insert_or_assign has somewhere to
        // write.
        if (!settings->custom_column_config) settings->custom_column_config.emplace();
        settings->custom_column_config->insert_or_assign(key, std::move(set));
    }
    void open_submenu() {
        open_menu();
        // The submenu opens while the pointer rests on its entry, below the last row.
        const ImRect last = handles().back();
        // 40 pixels in and one row height below the last handle's bottom is where the pointer
        // rests on the submenu entry; six frames give it time to open.
        h_.mouse_move(last.Min.x + 40, last.Max.y + last.GetHeight());
        frames(6);
    }
};

TEST_F(ColumnMenuTest, AFileTabOffersLineMatchesAndContent) {
    open_menu();
    EXPECT_EQ(handles().size(), 3u);
    // Opening the menu keeps a copy of the columns in saved_columns, which equals them while
    // nothing has changed.
    ASSERT_TRUE(view()->saved_columns.has_value());
    EXPECT_EQ(*view()->saved_columns, view()->columns);
}

TEST(ColumnMenu, APodLogTabOffersEveryColumnButActions) {
    testing::ImGuiHarness h;
    app::style::setup_fonts(h.ctx);
    app::style::setup_styles(h.ctx, kit::Theme::Dark);
    app::AppCtx app_ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    LogViewWrapper wrapper{app_ctx, LogType::K8s};
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "trelvan_column_menu_k8s.log";
    { std::ofstream(path) << "2024-01-01T00:00:00Z one\n"; }
    wrapper.load_file_logs(h.ctx, path, {}, app_ctx);
    auto draw = [&](kit::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        wrapper.show(ctx, app_ctx);
        ImGui::End();
    };
    auto glyphs = [&](char32_t g) { return testing::drawn_glyphs(h.ctx.font(*app::util::icon(g).font), ImWchar(g)); };
    // Loading happens in the background, so the test waits until the stream reports one row before
    // drawing.
    ASSERT_TRUE(
        testing::wait_until([&] { return LogView::get_row_count(wrapper.log_view->borrow()->log_stream) == 1; }));
    h.frame(draw);
    h.frame(draw);
    const ImRect menu = glyphs(kColumnsGlyph).at(0);
    h.click(menu.GetCenter().x, menu.GetCenter().y, draw);
    h.frame(draw);
    const auto rows = glyphs(kHandleGlyph);
    EXPECT_EQ(rows.size(), 6u);  // Line, Matches, Timestamp, Pod, Container, Content

    // Unticking Timestamp shows it at once and forgets the widths.
    h.mouse_move(-100, -100);
    // Draws the column selector alone in a plain window, so its rows sit in known places without
    // the popup; the action slot is ignored.
    auto ticking = [&](kit::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("plain", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        std::optional<CustomColumnAction> action;
        wrapper.log_view->borrow_mut()->show_column_selector(ctx, app_ctx, action);
        ImGui::End();
    };
    h.frame(ticking);
    h.frame(ticking);
    const auto plain = testing::drawn_glyphs(h.ctx.font(*app::util::icon(kHandleGlyph).font), ImWchar(kHandleGlyph));
    ASSERT_EQ(plain.size(), 6u);
    // The same offset as box_of; the third handle is Timestamp, so the click lands in its check
    // box.
    const float x = plain[2].Max.x + ImGui::GetStyle().ItemSpacing.x + 6;
    h.click(x, plain[2].GetCenter().y, ticking);  // Timestamp, which starts hidden
    {
        auto v = wrapper.log_view->borrow();
        EXPECT_EQ(v->columns[3].name, "Timestamp");
        EXPECT_TRUE(v->columns[3].visible);
        // The change drops saved_columns and leaves reset_column_widths set, because no table is
        // drawn in this frame to act on it.
        EXPECT_FALSE(v->saved_columns.has_value());
        EXPECT_TRUE(v->log_data_table.reset_column_widths);
    }
    std::filesystem::remove(path);
}

TEST_F(ColumnMenuTest, UntickingHidesTheColumnAtOnce) {
    open_menu();
    const auto rows = handles();
    ASSERT_EQ(rows.size(), 3u);
    click(box_of(rows[1]));  // Matches
    EXPECT_EQ(view()->columns[2].name, "Matches");
    EXPECT_FALSE(view()->columns[2].visible);
    EXPECT_FALSE(view()->log_data_table.reset_column_widths);  // served by the table in the same frame
    // The open menu starts again from the new columns.
    frame();
    ASSERT_TRUE(view()->saved_columns.has_value());
    EXPECT_FALSE((*view()->saved_columns)[2].visible);
}

TEST_F(ColumnMenuTest, DraggingContentByItsHandlePutsItBeforeLine) {
    open_menu();
    const auto rows = handles();
    ASSERT_EQ(rows.size(), 3u);
    // Drops Content 4 pixels above the first row's top edge, so it lands first among the offered
    // rows.
    drag(rows[2].GetCenter(), ImVec2(rows[2].GetCenter().x, rows[0].Min.y - 4));
    // The full list also holds columns the menu does not offer; only Content moves, to just before
    // Line.
    EXPECT_EQ(names(view()->columns),
              (std::vector<std::string>{"Actions", "Content", "Line", "Matches", "Timestamp", "Pod", "Container"}));
}

TEST_F(ColumnMenuTest, WithoutStoredSetsThereIsNoSubmenu) {
    open_submenu();
    // With no stored sets, resting below the rows opens nothing: the row count is unchanged and no
    // edit icons appear.
    EXPECT_EQ(handles().size(), 3u);
    EXPECT_TRUE(icons(kEditGlyph).empty());
}

TEST_F(ColumnMenuTest, TheSubmenuListsTheSetsByKeyAndAppliesOrEdits) {
    // The lower key holds the name that sorts last, which separates key order from name order.
    const std::string first = "10000000-0000-4000-8000-000000000000";
    const std::string second = "90000000-0000-4000-8000-000000000000";
    store(second, level_set("Alpha"));
    store(first, level_set("Zulu"));
    open_submenu();
    auto edits = icons(kEditGlyph);
    ASSERT_EQ(edits.size(), 2u);
    click(edits[0]);
    // The first row is the lower key's, though its name sorts last.
    EXPECT_TRUE(view()->extract_custom_columns_view.open);
    EXPECT_EQ(view()->extract_custom_columns_view.key, first);
    EXPECT_EQ(view()->extract_custom_columns_view.config.name, "Zulu");
    frame();
    EXPECT_TRUE(icons(kEditGlyph).empty());  // the menu closed (the editor draws handles of its own)

    // The name applies the set.
    open_submenu();
    ASSERT_EQ(icons(kEditGlyph).size(), 2u);
    const ImRect name = icons(kEditGlyph)[1];
    // A thin strip 12 to 16 pixels to the right of the second edit icon hits that row's name,
    // which applies Alpha's set.
    click(ImRect(ImVec2(name.Max.x + 12, name.Min.y), ImVec2(name.Max.x + 16, name.Max.y)));
    EXPECT_EQ(view()->columns.back().name, "Number");
}

TEST_F(ColumnMenuTest, ApplyingASetRebuildsTheColumnsAndTheWorkerFillsThem) {
    CustomColumnConfig set = level_set("Numbers");
    set.column_data[1].name = "Renamed line";
    set.column_data.push_back(CustomColumnData{
        .ty = LogColumn::custom("PodOnly"), .facet = true, .log_type = LogType::K8s, .name = "PodOnly"});
    // Besides the rename of column_data[1], the set adds a column marked for K8s logs only; the
    // expected names below show Line and no PodOnly on this file tab.
    wrapper_.log_view->borrow_mut()->apply_column_config(set, app_ctx_);
    EXPECT_EQ(names(view()->columns), (std::vector<std::string>{"Actions", "Line", "Matches", "Content", "Number"}));
    EXPECT_TRUE(view()->columns.back().is_default);
    EXPECT_EQ(view()->columns.back().size, (components::ColumnSize{80, 0, false}));
    // The worker fills the facets in the background; the wait ends once Num holds 500 values, one
    // for each line of the file.
    ASSERT_TRUE(testing::wait_until([&] {
        auto s = svc()->read();
        auto f = s->facet_data.read();
        auto it = f->values.find("Num");
        return it != f->values.end() && it->second.size() == 500;
    }));
    {
        auto s = svc()->read();
        auto f = s->facet_data.read();
        EXPECT_FALSE(f->values.count("PodOnly"));
        EXPECT_FALSE(f->values.count("Pod"));  // a file tab has no pod columns
    }
    auto lines = view()->log_stream->lines->read();
    EXPECT_EQ((*lines)[42]->column("Num"), "42");
}

TEST_F(ColumnMenuTest, ASetWhoseRegexDoesNotCompileIsRefused) {
    // Collects log output so that the error line can be counted.
    testing::LogCapture logs;
    const auto before = view()->columns;
    CustomColumnConfig set = level_set("Broken");
    set.regex = "(?<Num>";
    wrapper_.log_view->borrow_mut()->apply_column_config(set, app_ctx_);
    // The refusal leaves the columns as they were, logs one error and adds one error toast that
    // names the set.
    EXPECT_EQ(view()->columns, before);
    EXPECT_EQ(logs.count_lines("error trelvan::log_view: Could not apply column set Broken: invalid regex"), 1u)
        << logs.all();
    ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
    EXPECT_EQ(app_ctx_.toasts.items()[0].kind, kit::ToastKind::Error);
    EXPECT_NE(app_ctx_.toasts.items()[0].text.find("Broken"), std::string::npos);
}

TEST(ApplyColumnConfig, WithoutAStreamNothingChanges) {
    app::AppCtx ctx{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    // A tab with no logs loaded has no stream, so applying a set there leaves the columns
    // untouched.
    LogViewWrapper w(ctx, LogType::File);
    const auto before = w.log_view->borrow()->columns;
    w.log_view->borrow_mut()->apply_column_config(level_set("x"), ctx);
    EXPECT_EQ(w.log_view->borrow()->columns, before);
}

TEST_F(ColumnMenuTest, DeletingTheEditedSetLeavesTheColumns) {
    store("10000000-0000-4000-8000-000000000000", level_set("Numbers"));
    // The set is both stored and applied, then deleted through the editor; the columns must stay
    // as applied.
    wrapper_.log_view->borrow_mut()->apply_column_config(level_set("Numbers"), app_ctx_);
    const auto applied = view()->columns;
    {
        auto v = wrapper_.log_view->borrow_mut();
        // edit_column_set opens the editor on the stored key, so delete_column_set removes that
        // entry from the config.
        v->extract_custom_columns_view.edit_column_set("10000000-0000-4000-8000-000000000000", level_set("Numbers"));
        v->extract_custom_columns_view.delete_column_set(app_ctx_);
    }
    // The block above has ended the mutable borrow before these frames draw the view.
    frames(2);
    EXPECT_TRUE(app_ctx_.config->borrow()->custom_column_config->empty());
    EXPECT_EQ(view()->columns, applied);
}

}  // namespace
}  // namespace trelvan::logview
