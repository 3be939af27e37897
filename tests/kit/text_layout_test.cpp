#include "kit/text_layout.hpp"

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

// Fonts are rasterised at the zoomed size; a layout measures in the same points as the toolkit's own text, so
// cells and columns sized from either agree at every zoom.
TEST(TextLayout, MeasuresLikeTheToolkitsTextAtEveryZoom) {
    for (float zoom : {0.5f, 1.0f, 2.0f, 3.0f}) {
        testing::ImGuiHarness h;
        h.ctx.set_zoom_factor(zoom);
        h.frame();
        h.frame([&](Context&) {
            TextLayout l;
            l.append("1000000", nullptr, Color32{255, 255, 255, 255});
            const ImVec2 toolkit = ImGui::CalcTextSize("1000000");
            EXPECT_NEAR(l.size().x, toolkit.x, 0.5f) << "zoom " << zoom;
            EXPECT_NEAR(l.size().y, toolkit.y, 0.5f) << "zoom " << zoom;
            EXPECT_FLOAT_EQ(font_size(ImGui::GetFont()), ImGui::GetFontSize());
            EXPECT_NEAR(ImGui::GetFont()->FontSize, ImGui::GetFontSize() * zoom, 1.0f) << "rasterised zoomed";
        });
    }
}

}  // namespace
}  // namespace trelvan::kit
