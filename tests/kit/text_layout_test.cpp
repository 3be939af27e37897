#include "kit/text_layout.hpp"

#include <gtest/gtest.h>

#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

float measured(const std::string& text) {
    ImFont* f = ImGui::GetFont();
    return f->CalcTextSizeA(font_size(f), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// A long section measures as the toolkit measures it, whichever way it is measured.
TEST(TextLayout, LongSectionsMeasureAsTheirGlyphs) {
    testing::ImGuiHarness h;
    h.frame([&](Context&) {
        const std::string ascii(100000, 'w');
        const std::string mixed = std::string(50000, 'w') + "\xc3\xa9\t\r" + std::string(50000, 'i');
        for (const std::string& text : {ascii, mixed, std::string("short")}) {
            TextLayout l;
            l.append(text, nullptr, Color32{255, 255, 255, 255});
            EXPECT_FLOAT_EQ(l.size().x, measured(text));
        }
    });
}

// Only the part of a long section up to the clip's edge is drawn; sections after it are not drawn at all.
TEST(TextLayout, ALongSectionIsDrawnOnlyAsFarAsTheClip) {
    testing::ImGuiHarness h;
    const Color32 white{255, 255, 255, 255}, marked{10, 200, 30, 255}, after{200, 10, 30, 255};
    int vertices = 0;
    ImFont* font = nullptr;
    h.frame([&](Context&) {
        font = ImGui::GetFont();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        TextLayout l;
        l.append("Q" + std::string(200000, 'a') + "Z", nullptr, white, marked);
        l.append("end", nullptr, after);
        layout_label(l);
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        ImGui::End();
    });
    const int visible_chars = int(300.0f / font->GetCharAdvance('a')) + 2;
    EXPECT_LT(vertices, (visible_chars + 40) * 4);  // the glyphs in view and the window's own shapes
    ASSERT_EQ(testing::drawn_glyphs(font, 'Q').size(), 1u);
    EXPECT_TRUE(testing::drawn_glyphs(font, 'Z').empty());
    EXPECT_TRUE(testing::drawn_glyphs(font, 'e').empty());
    auto box = testing::drawn_color(marked);
    ASSERT_TRUE(box);
    EXPECT_LE(box->Max.x, 300.0f + 2 * font->GetCharAdvance('a'));
    EXPECT_FALSE(testing::drawn_color(after));
}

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
