/*
 * Tests RowScroll, the top-row position of a list view, on a list of a hundred million rows with
 * thirty rows fitting the view. jump, scroll_rows and clamp each take the row count and the number
 * of fitting rows. They keep top between zero and max_top, which is rows minus fit here, or zero
 * when every row fits.
 */
#include "logview/components/row_scroll.hpp"

#include <gtest/gtest.h>

namespace trelvan::logview::components {
namespace {

constexpr uint64_t kRows = 100'000'000, kFit = 30;

TEST(RowScroll, JumpsLandOnTheRowOrAsNearAsTheEndAllows) {
    struct Case {
        uint64_t rows, fit, row, top;
    } cases[] = {
        {kRows, kFit, 0, 0},
        {kRows, kFit, 2'900'000, 2'900'000},
        {kRows, kFit, 99'999'970, 99'999'970},
        {kRows, kFit, 99'999'971, 99'999'970},
        {kRows, kFit, kRows + 5, 99'999'970},
        {10, kFit, 7, 0},
        {0, kFit, 3, 0},
    };
    for (const Case& c : cases) {
        RowScroll s;
        s.jump(c.row, c.rows, c.fit);
        EXPECT_EQ(s.top, c.top) << c.rows << " rows, row " << c.row;
        // at_end has to agree with whether top reached max_top, for every case.
        EXPECT_EQ(s.at_end(c.rows, c.fit), c.top == RowScroll::max_top(c.rows, c.fit));
    }
}

TEST(RowScroll, WheelStepsAddUpToWholeRowsAndStopAtBothEnds) {
    RowScroll s;
    s.jump(50'000'000, kRows, kFit);
    s.scroll_rows(3, kRows, kFit);
    EXPECT_EQ(s.top, 50'000'003u);
    // A touchpad's small steps move once they make a whole row.
    for (int i = 0; i < 3; ++i) s.scroll_rows(0.25, kRows, kFit);
    EXPECT_EQ(s.top, 50'000'003u);
    s.scroll_rows(0.25, kRows, kFit);
    EXPECT_EQ(s.top, 50'000'004u);
    s.scroll_rows(-0.5, kRows, kFit);
    EXPECT_EQ(s.top, 50'000'003u);
    // A huge negative step stops at row zero and also drops the leftover fraction.
    s.scroll_rows(-1e12, kRows, kFit);
    EXPECT_EQ(s.top, 0u);
    EXPECT_EQ(s.fraction, 0.0);
    s.scroll_rows(1e12, kRows, kFit);
    EXPECT_EQ(s.top, kRows - kFit);
    // A NaN step leaves the position where it was.
    s.scroll_rows(std::numeric_limits<double>::quiet_NaN(), kRows, kFit);
    EXPECT_EQ(s.top, kRows - kFit);
}

TEST(RowScroll, AShorterListOrATallerViewPullsThePositionBack) {
    RowScroll s;
    s.jump(900, 1000, 20);
    // With 500 rows and 20 fitting, top falls from 900 to 480. Once 600 rows fit, the whole list
    // fits and top becomes zero.
    s.clamp(500, 20);
    EXPECT_EQ(s.top, 480u);
    s.clamp(500, 600);
    EXPECT_EQ(s.top, 0u);
}

}  // namespace
}  // namespace trelvan::logview::components
