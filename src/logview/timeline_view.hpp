#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/date_time.hpp"
#include "core/logs/search_svc.hpp"
#include "kit/bar_plot.hpp"
#include "kit/context.hpp"

namespace trelvan::logview::timeline_view {

// The spacing of the time labels in minutes for the visible span `maximum - minimum` (seconds).
double get_time_div(double minimum, double maximum);

// The functions the plot is drawn with.
std::string timeline_bar_label(const kit::plot::Bar& bar);
std::string timeline_x_label(double value, kit::plot::Range visible);
std::string timeline_y_label(double value);
std::vector<kit::plot::GridMark> timeline_x_grid(kit::plot::Range visible);
std::vector<kit::plot::GridMark> timeline_y_grid(kit::plot::Range visible);
std::string timeline_point_label(const std::string& series, kit::plot::Point pointer);

// One stacked series per search with a count, one bar per minute seen (minutes in ascending order).
std::vector<kit::plot::BarSeries> build_series(const SearchSvc& svc);

// Draws the empty state or the plot of the service's per-minute counts (read under the service's shared lock,
// which the caller holds); returns the time under the pointer when the plot was clicked.
std::optional<DateTime> show(kit::Context& ctx, const SearchSvc& svc);

}  // namespace trelvan::logview::timeline_view
