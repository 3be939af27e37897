/*
 * Moves a RowScroll while keeping top within max_top for the given row count and rows in view, and
 * drops the leftover fraction whenever a move lands on either end.
 */
#include "logview/components/row_scroll.hpp"

#include <algorithm>
#include <cmath>

namespace trelvan::logview::components {

void RowScroll::jump(uint64_t row, uint64_t rows, uint64_t fit) {
    top = std::min(row, max_top(rows, fit));
    fraction = 0.0;
}

void RowScroll::scroll_rows(double delta, uint64_t rows, uint64_t fit) {
    // A NaN or infinite delta leaves the position unchanged.
    if (!std::isfinite(delta)) return;
    const double moved = fraction + delta;
    // Only whole rows move top. For example, fraction 0.5 and delta -1.25 give moved -0.75, whole
    // -1 and a new fraction of 0.25, so top goes up one row.
    const double whole = std::floor(moved);
    fraction = moved - whole;
    const uint64_t limit = max_top(rows, fit);
    if (whole < 0) {
        const double up = -whole;
        top = up >= double(top) ? 0 : top - uint64_t(up);
        if (top == 0) fraction = 0.0;
    } else {
        const double room = double(limit - std::min(top, limit));
        top = whole >= room ? limit : top + uint64_t(whole);
        if (top == limit) fraction = 0.0;
    }
}

void RowScroll::clamp(uint64_t rows, uint64_t fit) {
    const uint64_t limit = max_top(rows, fit);
    if (top >= limit) {
        top = limit;
        fraction = 0.0;
    }
}

}  // namespace trelvan::logview::components
