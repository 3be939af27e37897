#include "logview/components/log_data_table.hpp"

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::logview::components {
namespace {

using namespace std::chrono_literals;

LogDataPtr make_line(std::string_view content, std::vector<WeakSearch> matches = {},
                     std::optional<DateTime> dt = std::nullopt) {
    return LogData::create(
        LogData::Init{std::nullopt, content, Uuid::new_v4(), file_line_source(), std::move(matches), dt});
}

SearchPtr make_search(const std::string& name, const std::string& pattern, Color32 color) {
    return std::make_shared<Search>(Uuid::new_v4(), name, Regex::must(pattern), kSearchIcon, color);
}

// Draws `fn` in a 800 x 400 window at the origin.
void in_window(testing::ImGuiHarness& h, const std::function<void(kit::Context&)>& fn) {
    h.frame([&](kit::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        fn(ctx);
        ImGui::End();
    });
}

TEST(FormatTimestamp, ShowsTheFewestFractionDigitsThatAreExact) {
    const struct {
        uint32_t nanos;
        const char* text;
    } cases[] = {
        {0, "2024-03-05 07:08:09 UTC"},
        {500000000, "2024-03-05 07:08:09.500 UTC"},
        {123456000, "2024-03-05 07:08:09.123456 UTC"},
        {1, "2024-03-05 07:08:09.000000001 UTC"},
    };
    for (const auto& c : cases) {
        auto dt = DateTime::parse_rfc3339("2024-03-05T07:08:09Z");
        ASSERT_TRUE(dt);
        dt->nanos = c.nanos;
        EXPECT_EQ(format_timestamp(*dt), c.text);
    }
}

TEST(TextColour, WhiteOnDarkColoursBlackOnLightOnes) {
    const struct {
        Color32 bg;
        Color32 text;
    } cases[] = {
        {{0, 0, 139, 255}, {255, 255, 255, 255}},
        {{255, 255, 0, 255}, {0, 0, 0, 255}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}},  // a removed search's transparent span
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_color_on(c.bg), c.text);
        EXPECT_EQ(text_color_on(c.bg), c.text);  // served from the map the second time
    }
}

TEST(ColumnDefs, NamedConstructors) {
    EXPECT_EQ(ColumnDef::content(true).size, (ColumnSize{100, 200, true}));
    EXPECT_TRUE(ColumnDef::pod().facet);
    EXPECT_FALSE(ColumnDef::pod().visible);
    EXPECT_EQ(ColumnDef::pod().column, LogColumn::custom("Pod"));
    EXPECT_EQ(ColumnDef::timestamp(true).log_type, LogType::K8s);
    EXPECT_FALSE(ColumnDef::line(true).facet);
}

class TableTest : public ::testing::Test {
protected:
    void draw(const LogList& lines) {
        in_window(h_, [&](kit::Context& ctx) { table_.show(ctx, lines, columns_); });
    }
    testing::ImGuiHarness h_;
    LogDataTable table_;
    std::vector<ColumnDef> columns_{ColumnDef::line(true), ColumnDef::matches(true), ColumnDef::content(true)};
};

TEST_F(TableTest, AnEmptyListDrawsOnlyTheHeader) {
    draw({});
    EXPECT_FALSE(table_.first_visible_row);
    EXPECT_EQ(table_.last_visible_row, 0u);
}

TEST_F(TableTest, OnlyTheRowsInViewAreBuiltAndJumpsBringARowToTheTop) {
    LogList lines;
    for (int i = 0; i < 1000; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    table_.stick_to_bottom = false;
    draw(lines);
    ASSERT_TRUE(table_.first_visible_row);
    EXPECT_EQ(*table_.first_visible_row, 0u);
    const uint64_t in_view = table_.last_visible_row - *table_.first_visible_row;
    EXPECT_GT(in_view, 10u);
    EXPECT_LT(in_view, 40u);

    // Without highlight the view always moves.
    table_.scroll_request = std::make_pair(500, false);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 500u);
    EXPECT_FALSE(table_.highlight);

    // A highlighted row already in view is only marked.
    table_.scroll_request = std::make_pair(505, true);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 500u);
    ASSERT_TRUE(table_.highlight);
    EXPECT_EQ(table_.highlight->first, 505u);
    EXPECT_FALSE(table_.stick_to_bottom);

    table_.scroll_request = std::make_pair(900, true);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 900u);
}

TEST_F(TableTest, StickingToTheEndFollowsNewLines) {
    LogList lines;
    for (int i = 0; i < 100; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 99u);
    for (int i = 100; i < 300; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 299u);

    table_.stick_to_bottom = false;
    for (int i = 300; i < 400; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 299u);
}

TEST_F(TableTest, TheJumpHighlightEndsSixWholeSecondsLater) {
    const LogList lines{make_line("a"), make_line("b")};
    const struct {
        std::chrono::seconds age;
        bool kept;
    } cases[] = {{5s, true}, {6s, false}};
    for (const auto& c : cases) {
        table_.highlight = std::make_pair(1, TableClock::now() - c.age - 100ms);
        draw(lines);
        EXPECT_EQ(table_.highlight.has_value(), c.kept) << c.age.count();
    }
}

TEST_F(TableTest, SearchColoursPaintTheMatchesAndTheJumpHighlightHidesThem) {
    const Color32 blue{0, 0, 139, 255};
    SearchPtr err = make_search("err", "ERROR", blue);
    LogDataPtr line = make_line("abc ERROR def", {err});
    in_window(h_, [&](kit::Context& ctx) {
        const Color32 fg{200, 200, 200, 255};
        auto plain = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        EXPECT_EQ(plain.sections.size(), 1u);  // before the first drawing nothing is painted

        table_.highlight_search_matches = true;
        auto painted = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        ASSERT_EQ(painted.sections.size(), 3u);
        EXPECT_EQ(painted.sections[0].text, "abc ");
        EXPECT_FALSE(painted.sections[0].background);
        EXPECT_EQ(painted.sections[1].text, "ERROR");
        EXPECT_EQ(painted.sections[1].background, blue);
        EXPECT_EQ(painted.sections[1].color, (Color32{255, 255, 255, 255}));
        EXPECT_EQ(painted.sections[2].text, " def");

        // A custom column without a value: the content's spans only with the fallback.
        EXPECT_EQ(table_.highlight_search_text(ctx, "", 0, *line, fg, "Level", false).sections.size(), 1u);
        EXPECT_EQ(table_.highlight_search_text(ctx, line->content(), 0, *line, fg, "Level", true).sections.size(), 3u);

        table_.highlight = std::make_pair(0, TableClock::now());
        auto marked = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        ASSERT_EQ(marked.sections.size(), 1u);
        EXPECT_TRUE(marked.sections[0].background);
    });
}

TEST_F(TableTest, ACellClickAsksForTheDetailsOfItsLine) {
    LogDataPtr line = make_line("click me");
    auto ui = [&](kit::Context& ctx) {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        table_.detail_view_click_handler(table_.highlight_selected_row(ctx, "click me", 7, {255, 255, 255, 255}), 7,
                                         line->id(), line);
    };
    in_window(h_, ui);
    h_.mouse_move(25, 25);
    in_window(h_, ui);
    h_.mouse_button(0, true);
    in_window(h_, ui);
    h_.mouse_button(0, false);
    in_window(h_, ui);
    EXPECT_EQ(table_.selected_row, 7u);
    EXPECT_EQ(table_.pending_action, TableAction::show_details(line->id()));
}

}  // namespace
}  // namespace trelvan::logview::components
