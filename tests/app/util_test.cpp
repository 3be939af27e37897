#include "app/util.hpp"

#include <gtest/gtest.h>

#include "app/style.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::app::util {
namespace {

TEST(Sizes, RowHeightFollowsTheBodySize) {
    kit::Context ctx;
    style::setup_styles(ctx, kit::Theme::Dark);
    EXPECT_FLOAT_EQ(get_body_font_size(ctx), 12.0f);
    EXPECT_FLOAT_EQ(get_row_height(ctx), 16.8f);

    kit::Style no_body = style::dark_style();
    no_body.text_styles.erase(kit::TextStyle::Body);
    ctx.set_style_of(kit::Theme::Dark, no_body);
    EXPECT_FLOAT_EQ(get_row_height(ctx), 19.6f);
}

TEST(Placement, CentreAndBottomRight) {
    const WndPlacement c = get_wnd_center_pos(ImRect(0, 0, 1600, 800), 400, 100);
    EXPECT_FLOAT_EQ(c.pos.x, 600);
    EXPECT_FLOAT_EQ(c.pos.y, 350);
    EXPECT_FLOAT_EQ(c.size.x, 400);
    for (float start : {0.0f, 300.0f}) {
        const WndPlacement br = get_wnd_bottom_right_pos(ImRect(start, start, 1600, 800));
        EXPECT_FLOAT_EQ(br.size.x, 900);
        EXPECT_FLOAT_EQ(br.size.y, 400);
        EXPECT_FLOAT_EQ(br.pos.x, 690);
        EXPECT_FLOAT_EQ(br.pos.y, 360);
    }
}

TEST(Placement, CentreOfTheProgramWindowInAFrame) {
    testing::ImGuiHarness h(1600, 800);
    h.frame([](kit::Context& ctx) {
        const WndPlacement c = get_wnd_center_pos(ctx, 300, 80);
        EXPECT_FLOAT_EQ(c.pos.x, 650);
        EXPECT_FLOAT_EQ(c.pos.y, 360);
    });
}

TEST(Icon, IsOneGlyphOfThePhosphorFamilyAtFourteen) {
    const kit::RichText t = icon(0xE270);
    EXPECT_EQ(t.text, "\xEE\x89\xB0");
    ASSERT_TRUE(t.font);
    EXPECT_FLOAT_EQ(t.font->size, 14.0f);
    EXPECT_EQ(t.font->family, kit::FontFamily::named("phosphor"));
    EXPECT_FALSE(t.color);
}

TEST(Pointer, ContainsOnlyOverTheRegionsAvailableRectangle) {
    testing::ImGuiHarness h(800, 600);
    bool inside = false;
    auto ui = [&](kit::Context&) {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("region", nullptr, ImGuiWindowFlags_NoDecoration);
        inside = ui_contains_pointer();
        ImGui::End();
    };
    const std::pair<ImVec2, bool> cases[] = {{{150, 150}, true}, {{50, 50}, false}, {{350, 150}, false}};
    for (auto [pos, expected] : cases) {
        h.mouse_move(pos.x, pos.y);
        h.frame(ui);
        h.frame(ui);
        EXPECT_EQ(inside, expected) << pos.x << "," << pos.y;
    }
}

}  // namespace
}  // namespace trelvan::app::util
