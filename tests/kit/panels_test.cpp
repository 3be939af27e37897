/*
 * Tests the kit's left side panel. It checks the default width the panel takes from the area, its
 * closing animation and the repaint requests that animation makes, and resizing by dragging its
 * edge within its limits.
 */
#include "kit/panels.hpp"

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using testing::ImGuiHarness;

// Zero inner margin puts the panel's edge at its width, which is x 400 at the default.
SidePanel nav() {
    SidePanel p;
    p.id = "nav";
    p.default_width = 400;
    p.min_width = 300;
    p.max_width = 600;
    p.frame.inner_margin = ImVec2(0, 0);
    return p;
}

TEST(SidePanel, TakesItsDefaultWidthAndLeavesTheRestToTheCentre) {
    ImGuiHarness h;
    float central_x = -1;
    h.frame([&](Context& ctx) {
        ctx.panels().left(ctx, nav(), true, [] {});
        central_x = ctx.panels().remaining().Min.x;
        ctx.panels().central(ctx, PanelFrame{}, [] {});
    });
    EXPECT_FLOAT_EQ(central_x, 400);
}

TEST(SidePanel, ClosesWithAnAnimationThatAsksForFrames) {
    ImGuiHarness h;
    bool open = true;
    auto ui = [&](Context& ctx) { ctx.panels().left(ctx, nav(), open, [] {}); };
    h.frame(ui);
    open = false;
    // Drains earlier requests, so the closing frame's own request is what gets checked.
    h.ctx.repainter().take_request();
    h.frame(ui);
    const float mid = h.ctx.panels().openness_of("nav");
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
    EXPECT_TRUE(h.ctx.repainter().take_request());
    // Ten more frames are enough for openness to reach 0.
    for (int i = 0; i < 10; ++i) h.frame(ui);
    EXPECT_FLOAT_EQ(h.ctx.panels().openness_of("nav"), 0.0f);
    h.ctx.repainter().take_request();
    h.frame(ui);
    EXPECT_FALSE(h.ctx.repainter().take_request()) << "a closed panel costs no frames";
}

TEST(SidePanel, DraggingTheEdgeResizesWithinTheLimits) {
    ImGuiHarness h;
    auto ui = [&](Context& ctx) {
        ctx.panels().left(ctx, nav(), true, [] {});
        ctx.panels().central(ctx, PanelFrame{}, [] {});
    };
    h.frame(ui);
    // The pointer rests on the panel edge at x 400 before the press.
    h.mouse_move(400, 300);
    h.frame(ui);
    h.mouse_button(0, true);
    h.frame(ui);
    h.mouse_move(900, 300);  // far past the maximum
    h.frame(ui);
    h.mouse_button(0, false);
    h.frame(ui);
    // The drag to x 900 is clamped to max_width, 600.
    EXPECT_FLOAT_EQ(h.ctx.panels().width_of("nav"), 600);
}

}  // namespace
}  // namespace trelvan::kit
