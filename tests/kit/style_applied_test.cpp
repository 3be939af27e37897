// The style values the toolkit cannot take from its own style, drawn by our widgets: menu margins, the text cursor,
// floating scroll bars, the slider's fill and the hovered look of a region.
#include <gtest/gtest.h>

#include "kit/text_layout.hpp"
#include "kit/widgets.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

// A colour that the tests give to the text cursor and to the hovered stroke, so drawn_color can
// find those shapes among everything drawn.
constexpr Color32 kMarked{250, 0, 250, 255};

class StyleApplied : public ::testing::Test {
protected:
    // The style is installed for the Dark theme and one frame is drawn, before any test draws.
    StyleApplied() {
        style_.spacing.window_margin = ImVec2(6, 6);
        style_.spacing.menu_margin = ImVec2(5, 5);
        style_.visuals.text_cursor_color = kMarked;
        style_.visuals.text_cursor_width = 1.5f;
        style_.spacing.scroll.floating_width = 4.0f;
        style_.spacing.scroll.bar_width = 8.0f;
        style_.spacing.scroll.handle_min_length = 20.0f;
        style_.spacing.scroll.handle_opacity_dormant = 0.3f;
        h_.ctx.set_style_of(Theme::Dark, style_);
        h_.frame();
    }
    // frame draws ui inside a 600 by 500 undecorated host window at the origin.
    void frame(const std::function<void(Context&)>& ui) {
        h_.frame([&](Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 500));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ui(ctx);
            ImGui::End();
        });
    }

    testing::ImGuiHarness h_;
    Style style_;
};

TEST_F(StyleApplied, MenusAndHoverTextsHaveTheMenuMarginAndWindowsTheirOwn) {
    ImRect item;
    auto ui = [&](Context& ctx) {
        menu_button(ctx, "Menu", "A hover text", [] { ImGui::TextUnformatted("entry"); });
        item = ImGui::GetCurrentContext()->LastItemData.Rect;
    };
    frame(ui);
    const ImRect menu = item;
    // click takes its own UI, so the same host window is drawn inline here.
    h_.click(menu.GetCenter().x, menu.GetCenter().y, [&](Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        ui(ctx);
        ImGui::End();
    });
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
    // The popup takes menu_margin (5) while the host keeps window_margin (6).
    EXPECT_EQ(g.OpenPopupStack[0].Window->WindowPadding.x, 5.0f);
    EXPECT_EQ(g.OpenPopupStack[0].Window->WindowPadding.y, 5.0f);
    EXPECT_EQ(h_.window("host")->WindowPadding.x, 6.0f);

    // A hover text is a popup window of the toolkit too.
    ImRect plain;
    auto hovered = [&](Context&) {
        ImGui::Button("plain");
        plain = ImGui::GetCurrentContext()->LastItemData.Rect;
        hover_text("A hover text");
    };
    h_.mouse_move(590, 490);
    frame(hovered);
    // Clicking an empty corner of the host closes the menu left open above before the hover text
    // is checked.
    h_.click(590, 490, [&](Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        hovered(ctx);
        ImGui::End();
    });
    h_.mouse_move(plain.GetCenter().x, plain.GetCenter().y);
    // The pointer rests on the button for several frames before the tooltip window is looked for.
    for (int i = 0; i < 3; ++i) frame(hovered);
    ImGuiWindow* tip = nullptr;
    // The last active window with the tooltip flag is taken as the hover text.
    for (ImGuiWindow* w : g.Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->WindowPadding.x, 5.0f);
}

TEST_F(StyleApplied, TheTextCursorHasTheStylesColourAndWidth) {
    std::string text = "abc";
    ImRect field;
    auto ui = [&](Context&) {
        text_edit("##edit", text, nullptr, 200.0f);
        field = ImGui::GetCurrentContext()->LastItemData.Rect;
    };
    frame(ui);
    h_.click(field.Max.x - 5, field.GetCenter().y, [&](Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        ui(ctx);
        ImGui::End();
    });
    frame(ui);
    const auto cursor = testing::drawn_color(kMarked);
    ASSERT_TRUE(cursor) << "no cursor in the style's colour";
    // The solid core of an antialiased line is one pixel narrower than the line.
    EXPECT_NEAR(cursor->GetWidth(), 0.5f, 0.01f);
    EXPECT_GT(cursor->GetHeight(), ImGui::GetFontSize() - 3.0f);
    // After the text: the cursor went to the end of "abc".
    EXPECT_NEAR(cursor->GetCenter().x, field.Min.x + ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize("abc").x + 0.5f,
                1.0f);
}

TEST_F(StyleApplied, AFloatingScrollBarIsThinUntilThePointerIsOverIt) {
    ImS64 top = 0;
    const ImRect area(ImVec2(300, 50), ImVec2(312, 450));
    auto ui = [&](Context& ctx) { scroll_bar(ctx, area, ImGui::GetID("bar"), &top, 10, 1000); };
    // Converts the packed colour to Color32 by taking bytes from the lowest up as red, green,
    // blue, alpha.
    auto handle = [&](ImGuiCol col) {
        const ImVec4 c = ImGui::GetStyleColorVec4(col);
        const ImU32 u = ImGui::ColorConvertFloat4ToU32(c);
        return testing::drawn_color(Color32{uint8_t(u & 0xFF), uint8_t((u >> 8) & 0xFF), uint8_t((u >> 16) & 0xFF),
                                            uint8_t(u >> 24)});
    };
    h_.mouse_move(100, 100);
    frame(ui);
    // With the pointer away, the handle is drawn at floating_width (4) and handle_min_length (20)
    // tall.
    auto thin = handle(ImGuiCol_ScrollbarGrab);
    ASSERT_TRUE(thin);
    EXPECT_NEAR(thin->GetWidth(), 4.0f, 1.01f);  // the rounded ends' antialiasing adds under a pixel each side
    EXPECT_NEAR(thin->GetHeight(), 20.0f, 1.01f);
    h_.mouse_move(306, 60);
    frame(ui);
    // Two frames after the pointer moves over the bar before the hovered colour is looked for.
    frame(ui);
    auto wide = handle(ImGuiCol_ScrollbarGrabHovered);
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->GetWidth(), 8.0f, 1.01f);

    // Dragged with the pointer, the bar moves the view.
    h_.mouse_button(0, true);
    frame(ui);
    // The drag goes from y 60 to 240 in 20-point steps, 180 points in all.
    for (float y = 60; y <= 250; y += 20) {
        h_.mouse_move(306, y);
        frame(ui);
    }
    h_.mouse_button(0, false);
    frame(ui);
    EXPECT_NEAR(double(top), 495.0, 30.0);
}

TEST_F(StyleApplied, TheSliderRailIsFilledUpToTheHandleOnlyWithTrailingFill) {
    const Color32 fill{1, 2, 3, 255};
    for (bool trailing : {true, false}) {
        // Both settings run in one test, so the style is installed again and a frame drawn before
        // each.
        style_.visuals.slider_trailing_fill = trailing;
        h_.ctx.set_style_of(Theme::Dark, style_);
        h_.frame();
        frame([&](Context& ctx) {
            Selection sel = ctx.selection();
            sel.bg_fill = fill;
            SelectionScope scope(ctx, sel);
            // The handle sits at x 40 on a rail from 10 to 110, so any fill ends near 40.
            slider_rail(ctx, ImRect(ImVec2(10, 10), ImVec2(110, 30)), 40.0f, false);
        });
        const auto filled = testing::drawn_color(fill);
        // The fill appears only when trailing fill is on.
        ASSERT_EQ(filled.has_value(), trailing);
        if (trailing) {
            EXPECT_NEAR(filled->Max.x, 40.0f, 0.6f);
        }
    }
}

TEST_F(StyleApplied, ARegionsHoveredLookColoursHoveredButtonsAndItsResizeEdges) {
    WidgetVisuals hovered = style_.visuals.widgets.hovered;
    hovered.fg_stroke.color = kMarked;
    ImRect button;
    auto ui = [&](Context& ctx) {
        HoverScope scope(ctx, hovered);
        kit::button(ctx, "Press");
        button = ImGui::GetCurrentContext()->LastItemData.Rect;
    };
    frame(ui);
    EXPECT_FALSE(testing::drawn_color(kMarked)) << "not hovered";
    h_.mouse_move(button.GetCenter().x, button.GetCenter().y);
    frame(ui);
    EXPECT_TRUE(testing::drawn_color(kMarked)) << "hovered";

    // The outline: nothing over the plain border at width 0, the whole colour at 1, a share of it between.
    const ImVec4 border = ImGui::GetStyleColorVec4(ImGuiCol_TableBorderLight);
    for (float width : {0.0f, 0.4f, 1.0f}) {
        hovered.bg_stroke = Stroke{width, Color32{255, 255, 255, 255}};
        ImVec4 seen;
        frame([&](Context& ctx) {
            HoverScope scope(ctx, hovered);
            seen = ImGui::GetStyleColorVec4(ImGuiCol_SeparatorHovered);
        });
        // Only the red channel is checked. For example, a border red of 0.2 at width 0.4 gives 0.2
        // + 0.8 × 0.4 = 0.52.
        EXPECT_NEAR(seen.x, border.x + (1.0f - border.x) * width, 1e-4) << width;
    }
}

}  // namespace
}  // namespace trelvan::kit
