/*
 * Turns a search service's per-minute match counts into stacked bar series and draws them as a
 * plot, with times along x and counts along y. build_series reads the timeline data in the order
 * of svc.searches. show hands those series to the plot together with the label and grid functions
 * below, which the plot calls back with the visible range. timeline_x_label and timeline_x_grid
 * both ask get_time_div for the label spacing, so the labels fall on the same minutes as the
 * strong grid marks. X values are seconds, shown as UTC times, and whole_seconds clamps them
 * before they become dates.
 */
#include "logview/timeline_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "core/base/util.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview::timeline_view {
namespace {

using kit::plot::GridMark;
using kit::plot::Range;

// In x units (seconds): a bar covers 40 of its minute's 60 seconds, which leaves a gap between
// neighbouring minutes.
constexpr double kBarWidth = 40.0;
// More marks than this could never be told apart on a screen; past it only the labelled ones are made.
constexpr size_t kMaxMarks = 20000;

// Truncated toward zero into the signed 64-bit range; not-a-number is 0.
int64_t whole_seconds(double v) {
    if (std::isnan(v)) return 0;
    // This bound is 2^63 as a double, and casting a value at or past it to int64_t would leave the
    // type's range, so the value clamps to the limit instead; for example, 1e19 gives INT64_MAX.
    if (v >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547748e18) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// x modulo m taken into 0 ... m, also for negative x.
double floor_mod(double x, double m) {
    // fmod keeps the sign of x, so a negative remainder is moved up by m; for example,
    // floor_mod(-90, 60) gives fmod -30 and returns 30.
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

// Only alpha is scaled, rounded to the nearest step; for example, alpha 255 at 0.2 gives 51.0 +
// 0.5, which truncates to 51.
Color32 faded(Color32 c, float f) {
    // Straight alpha: the colour at a fifth of its strength is the same colour at a fifth of its opacity.
    c.a = uint8_t(float(c.a) * f + 0.5f);
    return c;
}

}  // namespace

// The span is truncated to whole seconds and then bucketed; every threshold past 960 is a whole
// number of hours plus one minute. For example, a one-hour span is 3600 < 3660, which gives
// 5-minute labels, and anything of 48 h + 1 min or more gives 720.
double get_time_div(double minimum, double maximum) {
    const double span = maximum - minimum;
    uint64_t s = 0;
    // A span at or above 2^64 clamps. A negative span, or a NaN span (its comparisons are false),
    // leaves s at 0, which gives 1.
    if (span >= 1.8446744073709552e19)
        s = std::numeric_limits<uint64_t>::max();
    else if (span > 0.0)
        s = uint64_t(span);
    if (s < 960) return 1;
    if (s < 3660) return 5;
    if (s < 7260) return 10;
    if (s < 14460) return 30;
    if (s < 43260) return 60;
    if (s < 86460) return 120;
    if (s < 172860) return 240;
    return 720;
}

std::string timeline_bar_label(const kit::plot::Bar& bar) {
    // If the bar's second cannot be turned into a date, the hover text is empty.
    auto dt = util::datetime_from_timestamp(whole_seconds(bar.x));
    if (!dt) return {};
    return fmt::format("{}: {} ({} UTC)", bar.name, bar.height, dt->format("%H:%M"));
}

std::string timeline_x_label(double value, Range visible) {
    const double div = get_time_div(visible.min, visible.max);
    const double seconds = std::floor(floor_mod(value, 60.0));
    const double minute = std::floor(floor_mod(value / 60.0, 60.0));
    // A label is drawn only on a whole minute whose minute-of-hour is a multiple of div; for
    // example, 45000 s is minute 30, which is labelled at div 5 but not at div 60. At div 120 and
    // above, only minute 0 qualifies.
    if (seconds != 0.0 || floor_mod(minute, div) != 0.0) return {};
    // The minute of the day (1440 per day) divided by 60 gives the hour; for example, 45000 s is
    // minute 750, which gives hour 12 and the label "12:30".
    const double hour = std::floor(floor_mod(value / 60.0, 1440.0) / 60.0);
    return fmt::format("{}:{:02}", int(hour), int(minute));
}

std::string timeline_y_label(double value) {
    return fmt::format("{}", value);
}

std::vector<GridMark> timeline_x_grid(Range visible) {
    const double div = get_time_div(visible.min, visible.max);
    // Marks start at the whole minute at or before the left edge, so the first mark may lie just
    // outside the visible range.
    double t = std::floor(visible.min / 60.0) * 60.0;
    std::vector<GridMark> marks;
    auto labelled = [&](double at) { return floor_mod(std::floor(floor_mod(at / 60.0, 60.0)), div) == 0.0; };
    double step = 60.0;
    // The finiteness checks keep the loop below from running forever on an infinite or NaN range.
    if (std::isfinite(t) && std::isfinite(visible.max) && (visible.max - t) / 60.0 > double(kMaxMarks)) {
        // Only the labelled minutes: start at the first of them and go from one to the next.
        while (!labelled(t)) t += 60.0;
        // The step is in seconds; for example, div 5 steps 300 s, and div 120 or more steps 3600
        // s.
        step = std::min(div, 60.0) * 60.0;
    }
    // The do-while always makes at least one mark, even for an empty or reversed range.
    do {
        // Labelled minutes get 1500 as the mark's second value and the rest get 50, so the plot
        // can treat the two kinds differently.
        marks.push_back({t, labelled(t) ? 1500.0 : 50.0});
        t += step;
    } while (t < visible.max && marks.size() < kMaxMarks);
    return marks;
}

std::vector<GridMark> timeline_y_grid(Range visible) {
    const double m = visible.max;
    // The step is picked from the top of the visible range, truncated; for example, max 150 gives
    // n 150, step 20 and marks 0, 20, ..., 140. Above 2000 the step stays 500.
    const int64_t n = whole_seconds(m);
    double s = 500;
    if (n <= 10)
        s = 1;
    else if (n <= 20)
        s = 2;
    else if (n <= 100)
        s = 10;
    else if (n <= 200)
        s = 20;
    else if (n <= 500)
        s = 50;
    else if (n <= 1000)
        s = 100;
    else if (n <= 2000)
        s = 200;
    // Zero is always marked, even when the top of the range is at or below 0.
    std::vector<GridMark> marks{{0.0, 500.0}};
    for (double v = s; v < m && marks.size() < kMaxMarks; v += s) marks.push_back({v, 500.0});
    return marks;
}

std::string timeline_point_label(const std::string&, kit::plot::Point pointer) {
    // Shows the pointer's time as "HH:MM:SS UTC"; the series name is not used.
    auto dt = util::datetime_from_timestamp(whole_seconds(pointer.x));
    if (!dt) return {};
    return dt->format("%H:%M:%S") + " UTC";
}

std::vector<kit::plot::BarSeries> build_series(const SearchSvc& svc) {
    const TimelineData& data = svc.timeline_data;
    // The minutes are copied into a vector so they can be sorted and indexed. Every series gets a
    // bar at each of these minutes, so index i names the same minute in all series, which the
    // stacking below relies on.
    std::vector<int64_t> minutes(data.minutes.begin(), data.minutes.end());
    std::sort(minutes.begin(), minutes.end());

    std::vector<kit::plot::BarSeries> out;
    out.reserve(data.counts.size());
    // In the searches' own order: the counts' map has none, and the legend and stacking must not change.
    for (const SearchPtr& search : svc.searches) {
        const auto found = data.counts.find(search);
        // Searches with no entry in the counts make no series.
        if (found == data.counts.end()) continue;
        const auto& counts = found->second;
        kit::plot::BarSeries series;
        series.name = search->name();
        series.color = search->color();
        series.hover = timeline_bar_label;
        series.bars.reserve(minutes.size());
        for (size_t i = 0; i < minutes.size(); ++i) {
            kit::plot::Bar bar;
            bar.x = double(minutes[i]);
            bar.width = kBarWidth;
            bar.name = series.name;
            // A counted minute gets a solid bar with no outline. A minute without a count keeps
            // the bar's default height and is drawn as an outline in the series colour over a
            // faint fill.
            if (auto c = counts.find(minutes[i]); c != counts.end()) {
                bar.height = c->second;
                bar.fill = series.color;
                bar.outline = Color32{0, 0, 0, 0};
            } else {
                bar.outline = series.color;
                bar.fill = faded(series.color, 0.2f);
            }
            // Stacked on the highest top of the same minute among the series before it.
            for (const auto& below : out) bar.base = std::max(bar.base, below.bars[i].top());
            series.bars.push_back(std::move(bar));
        }
        out.push_back(std::move(series));
    }
    return out;
}

std::optional<DateTime> show(kit::Context& ctx, const SearchSvc& svc) {
    // When there are no counts at all, a centred two-line message is shown in place of the plot.
    if (svc.timeline_data.counts.empty()) {
        ImGui::Separator();
        const float width = ImGui::GetContentRegionAvail().x;
        auto centred = [&](const kit::RichText& text) {
            const float w = kit::text_width(ctx, text);
            // Shifts the cursor by half the free width, never by a negative amount, so text wider
            // than the panel starts at the left edge.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - w) / 2.0f));
            kit::label(ctx, text);
        };
        centred(kit::RichText("No data to display.").with_style(kit::TextStyle::Heading));
        centred(kit::RichText("Search results will be displayed here."));
        ImGui::Separator();
        return std::nullopt;
    }

    const std::vector<kit::plot::BarSeries> series = build_series(svc);
    kit::plot::PlotConfig config;
    config.id = "Timeline";
    config.height = 160.0f;
    config.min_width = 64.0f;
    config.margin_x = 0.005;
    config.margin_y = 0.15;
    config.x_axis = {timeline_x_label, timeline_x_grid};
    config.y_axis = {[](double v, Range) { return timeline_y_label(v); }, timeline_y_grid};
    config.label_fade = {0.5, 5.0};
    config.grid_fade = {8.0, 300.0};
    config.background = ctx.style().visuals.dark_mode ? Color32{0, 0, 0, 255} : Color32{255, 255, 255, 255};
    config.point_label = timeline_point_label;
    const kit::plot::PlotResponse response = kit::plot::bar_plot(ctx, config, series);

    std::optional<DateTime> clicked;
    if (response.clicked && response.pointer)
        clicked = util::datetime_from_timestamp(whole_seconds(response.pointer->x));
    ImGui::Separator();
    return clicked;
}

}  // namespace trelvan::logview::timeline_view
