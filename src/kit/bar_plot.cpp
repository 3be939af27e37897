/*
 * Draws a bar chart with ImGui. It fits x and y ranges to every bar and keeps y labels on the
 * left, one text row of x labels below and an optional legend on the right. Transform maps plot
 * coordinates onto the rest of the frame. bar_plot reserves the whole frame as one layout item and
 * reports bounds, the pointer in plot coordinates and clicks. It skips drawing while the frame is
 * not visible. Grid lines and labels fade in as their step grows on screen, and the bar under the
 * pointer gets a highlight box and a tooltip.
 */
#include "kit/bar_plot.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/popups.hpp"
#include "kit/style.hpp"

namespace trelvan::kit::plot {
namespace {

constexpr float kLabelGap = 4.0f;
constexpr float kLegendSwatch = 10.0f;
constexpr float kLegendPadding = 5.0f;
// A 0-high bar is found under the pointer this close to its line.
constexpr float kFlatBarReach = 2.0f;

// With no bars the fitters pass lo = +inf and hi = -inf, which fail lo <= hi and give [0, 1]. A
// single value gets half a unit on each side, so 5 gives [4.5, 5.5]. Otherwise each side grows by
// margin times the span, so [0, 10] with 0.05 gives [-0.5, 10.5].
Range widened(double lo, double hi, double margin) {
    if (!(lo <= hi)) return {0.0, 1.0};
    if (hi == lo) return {lo - 0.5, hi + 0.5};
    const double pad = (hi - lo) * margin;
    return {lo - pad, hi + pad};
}

// Scales the colour's own alpha, so alpha 200 at 0.5 gives 100.
ImU32 with_alpha(Color32 c, float alpha) {
    c.a = uint8_t(std::clamp(float(c.a) * alpha, 0.0f, 255.0f));
    return to_u32(c);
}

// Maps plot coordinates onto the screen rectangle `area`.
struct Transform {
    ImRect area;
    Range x, y;
    double scale_x() const { return double(area.GetWidth()) / (x.max - x.min); }
    double scale_y() const { return double(area.GetHeight()) / (y.max - y.min); }
    float px(double v) const { return float(area.Min.x + (v - x.min) * scale_x()); }
    // Screen y grows downwards, so py measures up from the bottom edge and y.min lands on
    // area.Max.y.
    float py(double v) const { return float(area.Max.y - (v - y.min) * scale_y()); }
    // Inverse of px and py, used to report the pointer in plot units.
    Point to_plot(ImVec2 p) const {
        return {x.min + double(p.x - area.Min.x) / scale_x(), y.min + double(area.Max.y - p.y) / scale_y()};
    }
};

// Returns the topmost bar whose screen rectangle holds p and sets *owner to its series. Returns
// nullptr when no bar is hit.
const Bar* bar_under(const std::vector<BarSeries>& series, const Transform& t, ImVec2 p, const BarSeries** owner) {
    // Later series lie on top of earlier ones, so they are asked first.
    for (auto s = series.rbegin(); s != series.rend(); ++s)
        for (const Bar& b : s->bars) {
            const float x0 = t.px(b.x - b.width / 2.0), x1 = t.px(b.x + b.width / 2.0);
            // Half a pixel of slack on the right keeps thin bars easy to hit. Bars narrower than a
            // pixel, or with x1 < x0, also get slack on the left.
            if (p.x < std::min(x0, x1) - (x1 - x0 < 1.0f ? 0.5f : 0.0f) || p.x > std::max(x0, x1) + 0.5f) continue;
            float y0 = t.py(b.base), y1 = t.py(b.top());
            // A negative height puts the top below the base, so the two ends are ordered before
            // the test.
            if (y0 > y1) std::swap(y0, y1);
            if (b.height == 0.0) {
                y0 -= kFlatBarReach;
                y1 += kFlatBarReach;
            }
            if (p.y < y0 || p.y > y1) continue;
            *owner = &*s;
            return &b;
        }
    return nullptr;
}

ImFont* legend_font(Context& ctx) {
    ImFont* font = ctx.text_style_font(TextStyle::Body);
    return font ? font : ImGui::GetFont();
}

// Row height is the taller of text and swatch plus 2 px, so a 13 px font gives 15.
float legend_row(const ImFont* font) {
    return std::max(font->FontSize, kLegendSwatch) + 2.0f;
}

// Width is the widest name plus the swatch and three paddings: left, between and right. Height is
// one row per series plus top and bottom padding.
ImVec2 legend_size(Context& ctx, const std::vector<BarSeries>& series) {
    if (series.empty()) return ImVec2(0.0f, 0.0f);
    ImFont* font = legend_font(ctx);
    float width = 0.0f;
    for (const BarSeries& s : series)
        width = std::max(width, font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, s.name.c_str()).x);
    return ImVec2(width + kLegendSwatch + kLegendPadding * 3.0f,
                  legend_row(font) * float(series.size()) + kLegendPadding * 2.0f);
}

// The legend stands beside the bars, right of `area`, so it never hides the newest of them.
void draw_legend(Context& ctx, ImDrawList* dl, const ImRect& area, const std::vector<BarSeries>& series) {
    if (series.empty()) return;
    ImFont* font = legend_font(ctx);
    const float size = font->FontSize;
    const float row = legend_row(font);
    const ImVec2 min(area.Max.x + kLegendPadding, area.Min.y);
    const ImVec2 box = legend_size(ctx, series);
    const ImVec2 max(min.x + box.x, min.y + box.y);
    // The popup background is made opaque so grid lines and bars behind it do not show through.
    ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
    bg.w = 1.0f;
    dl->AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(bg), 2.0f);
    dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), 2.0f);
    float y = min.y + kLegendPadding;
    for (const BarSeries& s : series) {
        // Centres the swatch in its row, as the text below is centred too.
        const float sy = y + (row - kLegendSwatch) / 2.0f;
        dl->AddRectFilled(ImVec2(min.x + kLegendPadding, sy),
                          ImVec2(min.x + kLegendPadding + kLegendSwatch, sy + kLegendSwatch), to_u32(s.color));
        dl->AddText(font, size, ImVec2(min.x + kLegendPadding * 2.0f + kLegendSwatch, y + (row - size) / 2.0f),
                    ImGui::GetColorU32(ImGuiCol_Text), s.name.c_str());
        y += row;
    }
}

}  // namespace

// Ramps linearly from 0 at fade.min to 1 at fade.max, so fade [10, 30] with a 20 px step gives
// 0.5. A step at or below fade.min, or NaN, gives 0.
float fade_alpha(double step_px, Range fade) {
    if (!(step_px > fade.min)) return 0.0f;
    if (step_px >= fade.max) return 1.0f;
    return float((step_px - fade.min) / (fade.max - fade.min));
}

// Uses absolute widths so a bar of negative width still spans x ± |width|/2.
Range fitted_x(const std::vector<BarSeries>& series, double margin) {
    double lo = INFINITY, hi = -INFINITY;
    for (const BarSeries& s : series)
        for (const Bar& b : s.bars) {
            lo = std::min(lo, b.x - std::abs(b.width) / 2.0);
            hi = std::max(hi, b.x + std::abs(b.width) / 2.0);
        }
    return widened(lo, hi, margin);
}

// Takes both base and top, so bars with negative height also count.
Range fitted_y(const std::vector<BarSeries>& series, double margin) {
    double lo = INFINITY, hi = -INFINITY;
    for (const BarSeries& s : series)
        for (const Bar& b : s.bars) {
            lo = std::min({lo, b.base, b.top()});
            hi = std::max({hi, b.base, b.top()});
        }
    return widened(lo, hi, margin);
}

PlotResponse bar_plot(Context& ctx, const PlotConfig& config, const std::vector<BarSeries>& series) {
    PlotResponse response;
    ImGui::PushID(config.id.c_str());
    // Takes the available width but never less than min_width, and always the configured height.
    const float width = std::max(ImGui::GetContentRegionAvail().x, config.min_width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect frame(origin, ImVec2(origin.x + width, origin.y + config.height));
    ImDrawList* dl = ImGui::GetWindowDrawList();

    const Range xr = fitted_x(series, config.margin_x);
    const Range yr = fitted_y(series, config.margin_y);
    response.x_bounds = xr;
    response.y_bounds = yr;

    // The y labels set the left margin; one text line below the area holds the x labels.
    const std::vector<GridMark> y_marks = config.y_axis.grid ? config.y_axis.grid(yr) : std::vector<GridMark>{};
    std::vector<std::string> y_labels;
    y_labels.reserve(y_marks.size());
    // The widest y label sets the left margin of the plot area.
    float y_label_width = 0.0f;
    for (const GridMark& m : y_marks) {
        y_labels.push_back(config.y_axis.label ? config.y_axis.label(m.value, yr) : std::string());
        y_label_width = std::max(y_label_width, ImGui::CalcTextSize(y_labels.back().c_str()).x);
    }
    const float line = ImGui::GetTextLineHeight();
    // Space for the legend and a gap is taken from the right only when a legend will actually be
    // drawn.
    const float legend_width = config.legend && !series.empty() ? legend_size(ctx, series).x + kLegendPadding : 0.0f;
    Transform t;
    t.area = ImRect(ImVec2(frame.Min.x + y_label_width + kLabelGap * 2.0f, frame.Min.y),
                    ImVec2(frame.Max.x - legend_width, frame.Max.y - line - kLabelGap));
    t.x = xr;
    t.y = yr;
    // A frame too small for labels, legend and the x label row would leave an empty or inverted
    // area. At least one pixel keeps the scales finite and the button non-empty.
    if (t.area.GetWidth() < 1.0f) t.area.Min.x = t.area.Max.x - 1.0f;
    if (t.area.GetHeight() < 1.0f) t.area.Min.y = t.area.Max.y - 1.0f;

    ImGui::SetCursorScreenPos(t.area.Min);
    // The button covers only the plot area, so hovering or clicking on labels or the legend does
    // not count.
    const bool pressed = ImGui::InvisibleButton("area", t.area.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    // The whole frame, axes included, is one item of the layout.
    ImGui::SetCursorScreenPos(frame.Min);
    ImGui::Dummy(frame.GetSize());
    const bool visible = ImGui::IsItemVisible();
    // pointer is set only while hovered, and the tooltip below relies on that.
    if (hovered) response.pointer = t.to_plot(ImGui::GetIO().MousePos);
    response.clicked = pressed;
    // Pointer, click and bounds are still reported for a frame scrolled out of view; only drawing
    // is skipped.
    if (!visible) {
        ImGui::PopID();
        return response;
    }

    dl->AddRectFilled(t.area.Min, t.area.Max, to_u32(config.background));
    // A channel sum above 384, an average above 128, counts as a light background and gets a dark
    // grid; (200, 200, 200) sums to 600.
    const Color32 grid_color = config.background.r + config.background.g + config.background.b > 384
                                   ? Color32{0, 0, 0, 90}
                                   : Color32{255, 255, 255, 70};
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    // Unpacks the ImU32 text colour, red in the low byte, so with_alpha can fade it per label.
    const Color32 text_color{uint8_t(text & 0xFF), uint8_t((text >> 8) & 0xFF), uint8_t((text >> 16) & 0xFF),
                             uint8_t(text >> 24)};

    // Grid lines and labels, each faded by how far apart its step lies on the screen.
    const double sy = t.scale_y();
    for (size_t i = 0; i < y_marks.size(); ++i) {
        const float y = t.py(y_marks[i].value);
        if (y < t.area.Min.y - 0.5f || y > t.area.Max.y + 0.5f) continue;
        // step_px is the screen distance between neighbouring marks. A step of 10 units at 3 px
        // per unit gives 30 px, which grid_fade and label_fade turn into separate alphas.
        const double step_px = y_marks[i].step * sy;
        if (float a = fade_alpha(step_px, config.grid_fade); a > 0.0f)
            dl->AddLine(ImVec2(t.area.Min.x, y), ImVec2(t.area.Max.x, y), with_alpha(grid_color, a));
        if (float a = fade_alpha(step_px, config.label_fade); a > 0.0f && !y_labels[i].empty()) {
            const ImVec2 size = ImGui::CalcTextSize(y_labels[i].c_str());
            dl->AddText(ImVec2(t.area.Min.x - kLabelGap - size.x, y - size.y / 2.0f), with_alpha(text_color, a),
                        y_labels[i].c_str());
        }
    }
    if (config.x_axis.grid) {
        const double sx = t.scale_x();
        // Clipped to the frame rather than the area, so labels below the area stay visible but
        // cannot spill outside the frame.
        dl->PushClipRect(ImVec2(frame.Min.x, frame.Min.y), frame.Max, true);
        for (const GridMark& m : config.x_axis.grid(xr)) {
            const float x = t.px(m.value);
            if (x < t.area.Min.x - 0.5f || x > t.area.Max.x + 0.5f) continue;
            const double step_px = m.step * sx;
            if (float a = fade_alpha(step_px, config.grid_fade); a > 0.0f)
                dl->AddLine(ImVec2(x, t.area.Min.y), ImVec2(x, t.area.Max.y), with_alpha(grid_color, a));
            const float la = fade_alpha(step_px, config.label_fade);
            if (la <= 0.0f || !config.x_axis.label) continue;
            const std::string label = config.x_axis.label(m.value, xr);
            if (label.empty()) continue;
            const ImVec2 size = ImGui::CalcTextSize(label.c_str());
            // A label at either end moves inwards rather than being cut by the frame.
            const float lx = std::clamp(x - size.x / 2.0f, frame.Min.x, std::max(frame.Min.x, frame.Max.x - size.x));
            dl->AddText(ImVec2(lx, t.area.Max.y + kLabelGap / 2.0f), with_alpha(text_color, la), label.c_str());
        }
        dl->PopClipRect();
    }

    const BarSeries* hovered_series = nullptr;
    // Found before drawing so its highlight can be drawn over every bar.
    const Bar* hovered_bar = hovered ? bar_under(series, t, ImGui::GetIO().MousePos, &hovered_series) : nullptr;

    dl->PushClipRect(t.area.Min, t.area.Max, true);
    for (const BarSeries& s : series)
        for (const Bar& b : s.bars) {
            const float x0 = t.px(b.x - b.width / 2.0), x1 = t.px(b.x + b.width / 2.0);
            const float y0 = t.py(b.top()), y1 = t.py(b.base);
            // Skips bars whose horizontal extent misses the area entirely.
            if (x1 < t.area.Min.x || x0 > t.area.Max.x) continue;
            // A flat bar gets no fill. With an outline it is drawn as a line at least one pixel
            // long at its base.
            if (b.height != 0.0 && b.fill.a > 0) dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), to_u32(b.fill));
            if (b.outline.a == 0 || b.outline_width <= 0.0f) continue;
            if (b.height == 0.0)
                dl->AddLine(ImVec2(x0, y1), ImVec2(std::max(x1, x0 + 1.0f), y1), to_u32(b.outline), b.outline_width);
            else
                dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), to_u32(b.outline), 0.0f, 0, b.outline_width);
        }
    if (hovered_bar) {
        const Bar& b = *hovered_bar;
        // The highlight sits one pixel outside the bar, in the text colour.
        dl->AddRect(ImVec2(t.px(b.x - b.width / 2.0) - 1.0f, t.py(b.top()) - 1.0f),
                    ImVec2(t.px(b.x + b.width / 2.0) + 1.0f, t.py(b.base) + 1.0f), to_u32(text_color));
    }
    dl->PopClipRect();
    dl->AddRect(t.area.Min, t.area.Max, ImGui::GetColorU32(ImGuiCol_Border));
    // Drawn after the clip is popped, since the legend lies right of the area.
    if (config.legend) draw_legend(ctx, dl, t.area, series);

    if (hovered) {
        std::string tip;
        // A series' own hover text wins. Otherwise point_label gets the first series' name, or an
        // empty one without series, and the pointer, which is set because hovered is true.
        if (hovered_bar && hovered_series->hover)
            tip = hovered_series->hover(*hovered_bar);
        else if (config.point_label)
            tip = config.point_label(series.empty() ? std::string() : series.front().name, *response.pointer);
        if (!tip.empty()) {
            begin_tooltip();
            ImGui::TextUnformatted(tip.c_str());
            ImGui::EndTooltip();
        }
    }
    ImGui::PopID();
    return response;
}

}  // namespace trelvan::kit::plot
