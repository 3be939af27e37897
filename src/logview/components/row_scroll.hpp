#pragma once

#include <cstdint>

namespace trelvan::logview::components {

// A table's vertical position as a whole first row and a fraction of a row not yet scrolled, so a position is
// exact for any row count (a float offset of row × pitch is not past a few million rows). `fit` is the number of
// rows wholly in view.
struct RowScroll {
    uint64_t top = 0;
    double fraction = 0.0;  // in [0, 1): wheel movement short of a whole row

    static uint64_t max_top(uint64_t rows, uint64_t fit) { return rows > fit ? rows - fit : 0; }

    // Brings `row` to the top, or as near as the end allows.
    void jump(uint64_t row, uint64_t rows, uint64_t fit);
    void to_end(uint64_t rows, uint64_t fit) { jump(rows, rows, fit); }
    // Moves by `delta` rows (positive: down), keeping what is short of a whole row for the next move.
    void scroll_rows(double delta, uint64_t rows, uint64_t fit);
    // Keeps the position inside the list after it shrank or the view grew.
    void clamp(uint64_t rows, uint64_t fit);
    bool at_end(uint64_t rows, uint64_t fit) const { return top >= max_top(rows, fit); }
};

}  // namespace trelvan::logview::components
