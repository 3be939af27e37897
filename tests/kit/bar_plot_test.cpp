/*
 * Tests the bar plot: the alpha fade by on-screen step, the fitted x and y ranges, and, through an
 * ImGui harness, what bar_plot draws and reports. PlotFixture holds one red and one blue series in
 * a fixed 400 by 300 host window. Each frame() call draws the plot, keeps the returned
 * PlotResponse and notes whether a tooltip window is active. Tests change the fixture's config or
 * bars before the first frame, then read the drawn shapes through the draw and text probes.
 */
#include "kit/bar_plot.hpp"

#include <gtest/gtest.h>

#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"
#include "support/text_probe.hpp"

namespace trelvan::kit::plot {
namespace {

using testing::ImGuiHarness;

TEST(BarPlot, FadesByOnScreenStep) {
    const struct {
        double px;
        float alpha;
    } cases[] = {{0, 0}, {8, 0}, {154, 0.5f}, {300, 1}, {5000, 1}, {NAN, 0}};
    // The fade is linear between the two ends of the range: (154 - 8) / (300 - 8) = 0.5. At or
    // below 8 it is 0, at or above 300 it is 1, and NaN gives 0.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(fade_alpha(c.px, Range{8, 300}), c.alpha) << c.px;
}

// The default outline is fully transparent, so such a bar draws no outline in a probed colour.
Bar bar(double x, double height, double base, double width, Color32 fill = {}, Color32 outline = {0, 0, 0, 0}) {
    Bar b;
    b.x = x;
    b.height = height;
    b.base = base;
    b.width = width;
    b.fill = fill;
    b.outline = outline;
    return b;
}

TEST(BarPlot, BoundsFitTheBarsWithTheirMargins) {
    BarSeries s;
    s.bars = {bar(100, 10, 0, 40), bar(200, 0, 10, 40)};
    const Range x = fitted_x({s}, 0.005), y = fitted_y({s}, 0.15);
    // The bars span 80 to 220, a width of 140, and each side gets 0.005 of that width.
    EXPECT_DOUBLE_EQ(x.min, 80 - 140 * 0.005);
    EXPECT_DOUBLE_EQ(x.max, 220 + 140 * 0.005);
    // Heights run from 0 (the first bar's base) to 10 (the second bar's base, with no height), so
    // the 0.15 margin adds 1.5 at each end.
    EXPECT_DOUBLE_EQ(y.min, -1.5);
    EXPECT_DOUBLE_EQ(y.max, 11.5);
    // Nothing to fit: a unit range.
    EXPECT_DOUBLE_EQ(fitted_x({}, 0.005).max - fitted_x({}, 0.005).min, 1.0);
}

// One red bar from x 0 to 10, 5 high, over the whole plot; a blue 0-high bar beside it.
struct PlotFixture {
    ImGuiHarness h{400, 300};
    std::vector<BarSeries> series;
    PlotConfig config;
    PlotResponse last;
    std::string tooltip;

    PlotFixture() {
        BarSeries red;
        red.name = "red";
        red.color = {255, 0, 0, 255};
        // Centred at 5 and 10 wide, the red bar covers x 0 to 10, which is why the pointer over it
        // reads near 5.
        red.bars = {bar(5, 5, 0, 10, red.color)};
        red.bars[0].name = "red";
        red.hover = [](const Bar& b) { return b.name + " bar"; };
        BarSeries blue;
        blue.name = "blue";
        blue.color = {0, 0, 255, 255};
        // The blue bar stands at x 10 to 20 with no height, a faint fill and a solid blue outline,
        // so the probe finds it by its outline colour.
        blue.bars = {bar(15, 0, 0, 10, {0, 0, 255, 51}, blue.color)};
        blue.hover = red.hover;
        series = {red, blue};
        config.id = "plot";
        config.point_label = [](const std::string& name, Point p) { return name + " at " + std::to_string(int(p.x)); };
        config.legend = false;
    }
    void frame() {
        h.frame([&](Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            last = bar_plot(ctx, config, series);
            ImGui::End();
            // The tooltip counts as shown when its ImGui window is active in this frame.
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            tooltip = tip && tip->Active ? "shown" : "";
        });
    }
};

TEST(BarPlot, DrawsFixedHeightBarsAndReportsTheClickedX) {
    PlotFixture f;
    f.frame();
    f.frame();
    auto red = testing::drawn_color({255, 0, 0, 255});
    auto blue_line = testing::drawn_color({0, 0, 255, 255});
    ASSERT_TRUE(red);
    ASSERT_TRUE(blue_line);
    EXPECT_LT(blue_line->GetHeight(), 3.5f) << "a 0-high bar is a line";
    EXPECT_NEAR(blue_line->GetCenter().y, red->Max.y, 1.5f) << "both stand on 0";
    // The blue line starts no further left than the red bar's right edge, less a pixel, so it
    // stands beside the red bar.
    EXPECT_GT(blue_line->Min.x, red->Max.x - 1.0f);
    ImGuiWindow* host = testing::find_window("host");
    ASSERT_NE(host, nullptr);

    // Over the red bar: its own hover text; the plot x under the pointer.
    f.h.mouse_move(red->GetCenter().x, red->GetCenter().y);
    f.frame();
    f.frame();
    ASSERT_TRUE(f.last.pointer);
    EXPECT_NEAR(f.last.pointer->x, 5.0, 0.2);
    EXPECT_EQ(f.tooltip, "shown");
    EXPECT_FALSE(f.last.clicked);
    // A click is reported in the frame of the release, not the frame of the press.
    f.h.mouse_button(0, true);
    f.frame();
    f.h.mouse_button(0, false);
    f.frame();
    EXPECT_TRUE(f.last.clicked);
    ASSERT_TRUE(f.last.pointer);
    EXPECT_NEAR(f.last.pointer->x, 5.0, 0.2);

    // Outside the plot: no pointer, no click.
    f.h.mouse_move(200, 290);
    f.frame();
    EXPECT_FALSE(f.last.pointer);
    EXPECT_FALSE(f.last.clicked);
}

// The legend stands beside the bars, so the newest bar at the right end is never under it; an x label at either
// end is drawn whole inside the plot.
TEST(BarPlot, TheLegendCoversNoBarAndEndLabelsAreWhole) {
    PlotFixture f;
    f.config.legend = true;
    f.config.margin_x = 0.0;
    f.config.margin_y = 0.0;
    // Grid marks at both ends of the range put a label at each end, each reading WWWW, so eight W
    // glyphs are expected.
    f.config.x_axis.grid = [](Range r) { return std::vector<GridMark>{{r.min, 100.0}, {r.max, 100.0}}; };
    f.config.x_axis.label = [](double, Range) { return std::string("WWWW"); };
    // The newest bar gets a height, a fill other than the series colour and no outline, so the
    // only shape in the series colour is the legend swatch.
    Bar& newest = f.series[1].bars[0];
    newest.height = 5;
    newest.fill = {0, 0, 200, 255};
    newest.outline = {0, 0, 0, 0};
    f.frame();
    f.frame();
    const auto bar = testing::drawn_color({0, 0, 200, 255});
    const auto swatch = testing::drawn_color({0, 0, 255, 255});  // the blue series' mark in the legend
    ASSERT_TRUE(bar);
    ASSERT_TRUE(swatch);
    // The swatch starts at or right of the bar's right edge, so the legend does not cover the bar.
    EXPECT_GE(swatch->Min.x, bar->Max.x);
    const testing::DrawnText text = testing::drawn_text();
    size_t glyphs = 0;
    for (size_t i = 0; i < text.text.size(); ++i) {
        if (text.text[i] != 'W') continue;
        ++glyphs;
        EXPECT_GT(text.centres[i].x, 0.0f);
        EXPECT_LT(text.centres[i].x, 400.0f);
    }
    EXPECT_EQ(glyphs, 8u);
}

}  // namespace
}  // namespace trelvan::kit::plot
