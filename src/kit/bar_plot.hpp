#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/color.hpp"
#include "kit/context.hpp"

namespace trelvan::kit::plot {

// A point or a range in plot coordinates.
struct Point {
    double x = 0.0, y = 0.0;
};
struct Range {
    double min = 0.0, max = 0.0;
};

// One vertical bar: centred on `x`, from `base` up by `height` (a 0-high bar shows as a line in its outline).
struct Bar {
    double x = 0.0;
    double height = 0.0;
    double base = 0.0;
    double width = 1.0;
    Color32 fill{};
    Color32 outline{0, 0, 0, 0};
    float outline_width = 1.0f;
    std::string name;
    double top() const { return base + height; }
};

// Bars of one legend entry, with the hover text of a bar.
struct BarSeries {
    std::string name;
    Color32 color{};
    std::vector<Bar> bars;
    std::function<std::string(const Bar&)> hover;
};

// A grid mark at `value`; `step` is the distance the mark stands for, which sets how strongly it is drawn.
struct GridMark {
    double value = 0.0;
    double step = 0.0;
};

struct Axis {
    std::function<std::string(double value, Range visible)> label;
    std::function<std::vector<GridMark>(Range visible)> grid;
};

// A plot of fixed height whose bounds always fit the data: no zoom, drag or scroll.
struct PlotConfig {
    std::string id;
    float height = 160.0f;
    float min_width = 64.0f;
    // Space around the data as a fraction of the data range.
    double margin_x = 0.0, margin_y = 0.0;
    Axis x_axis, y_axis;
    // A mark's label is left out up to `label_fade.min` on-screen points of its step, fully opaque from `max`;
    // a grid line likewise by `grid_fade`.
    Range label_fade{0.5, 5.0};
    Range grid_fade{8.0, 300.0};
    bool legend = true;
    Color32 background{0, 0, 0, 255};
    // Hover text where the pointer is over no bar: the first series' name and the pointer's position.
    std::function<std::string(const std::string& series, Point pointer)> point_label;
};

struct PlotResponse {
    // Where the pointer is, in plot coordinates, while it is over the plot area.
    std::optional<Point> pointer;
    // The plot area was clicked with the primary button in this frame.
    bool clicked = false;
    // The data bounds shown, margins included.
    Range x_bounds, y_bounds;
};

// How strongly a mark is drawn for `step_px` on-screen points of its step: 0 up to `fade.min`, 1 from `fade.max`.
float fade_alpha(double step_px, Range fade);

// The data bounds of the bars, widened by the margins; a flat range gets one unit.
Range fitted_x(const std::vector<BarSeries>& series, double margin);
Range fitted_y(const std::vector<BarSeries>& series, double margin);

// Draws the plot at the cursor across the available width.
PlotResponse bar_plot(Context& ctx, const PlotConfig& config, const std::vector<BarSeries>& series);

}  // namespace trelvan::kit::plot
