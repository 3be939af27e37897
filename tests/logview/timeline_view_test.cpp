/*
 * Checks the timeline view: the division chosen for a time span, the axis labels, the grid marks,
 * the hover texts and the stacked series, each against a table of cases, and then a drawn file tab
 * in a fixture. The pure tests call the timeline_view functions directly; the series tests fill a
 * SearchSvc's searches and timeline_data by hand. The fixture tests write a log file, load it,
 * start a search over the worker channel and wait until counts arrive. They then find the bars by
 * the search's vertex colour and click at a time placed linearly across the bars' measured x
 * extent.
 */
#include "logview/timeline_view.hpp"

#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

using kit::plot::GridMark;
using kit::plot::Range;
namespace tv = timeline_view;

// 9:05 as seconds since midnight: 9 * 3600 + 5 * 60 = 32700.
constexpr double k0905 = 9 * 3600 + 5 * 60;

// Keeps only each mark's value so whole lists compare in one EXPECT_EQ; the step of each mark is
// checked apart from this.
std::vector<double> values(const std::vector<GridMark>& marks) {
    std::vector<double> out;
    for (const auto& m : marks) out.push_back(m.value);
    return out;
}

// Each boundary is paired with the span just below it, so 959.99 still gives division 1 while 960
// gives 5. A negative span and NaN give 1 and infinity gives 720, so the lookup must cope with
// spans that are not finite.
TEST(TimelineDivision, EveryBound) {
    const struct {
        double span;
        double div;
    } cases[] = {
        {0, 1},        {959, 1},      {959.99, 1},  {960, 5},    {3659, 5},    {3660, 10},      {7259, 10},
        {7260, 30},    {14459, 30},   {14460, 60},  {43259, 60}, {43260, 120}, {86459, 120},    {86460, 240},
        {172859, 240}, {172860, 720}, {1e300, 720}, {-5, 1},     {NAN, 1},     {INFINITY, 720},
    };
    // The range starts at 1000 rather than 0, so only the span, not the start, picks the division.
    for (const auto& c : cases) EXPECT_EQ(tv::get_time_div(1000.0, 1000.0 + c.span), c.div) << "span " << c.span;
}

// The division comes from the range's span, and a value gets a label only when it is a whole
// minute that falls on that division. At 960 s (division 5), 9:05 is labelled, 9:05:30 is not, and
// 9:05 at division 10 is not. Values are taken modulo a day, so three days plus 9:07 reads "9:07"
// and -60 reads "23:59".
TEST(TimelineLabels, OnlyWholeMinutesOnTheDivisionAreLabelled) {
    const struct {
        double value;
        double span;
        const char* label;
    } cases[] = {
        {k0905, 960, "9:05"},         // division 5
        {k0905 + 30, 960, ""},        // not a whole minute
        {k0905, 3660, ""},            // division 10
        {14 * 3600, 14460, "14:00"},  // division 60
        {14 * 3600 + 30 * 60, 14460, ""},
        {15 * 3600, 43260, "15:00"},   // division 120 uses the minute within the hour
        {15 * 3600, 172860, "15:00"},  // division 720 too
        {86400 * 3 + 9 * 3600 + 7 * 60, 100, "9:07"},
        {-60, 100, "23:59"},  // before the epoch
        {0, 100, "0:00"},
    };
    // The hour carries no leading zero in these labels, unlike the zero-padded hover texts below.
    for (const auto& c : cases)
        EXPECT_EQ(tv::timeline_x_label(c.value, Range{0, c.span}), c.label) << c.value << " over " << c.span;
    // Whole y values print without a decimal part; fractions keep theirs.
    EXPECT_EQ(tv::timeline_y_label(0), "0");
    EXPECT_EQ(tv::timeline_y_label(20), "20");
    EXPECT_EQ(tv::timeline_y_label(2.5), "2.5");
}

// Marks start at 0 and stay below the maximum: 10 gives 0 to 9, and 10.5 also includes 10. The
// spacing widens with the maximum, to 2 at 20 and 500 at 2001. A maximum of zero, below zero or
// NaN still gives the single mark 0.
TEST(TimelineGrid, YMarksFollowTheMaximum) {
    const struct {
        double max;
        std::vector<double> marks;
    } cases[] = {
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10.5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {2001, {0, 500, 1000, 1500, 2000}},
        {0, {0}},
        {-3, {0}},
        {NAN, {0}},
    };
    for (const auto& c : cases) {
        const auto marks = tv::timeline_y_grid(Range{0, c.max});
        EXPECT_EQ(values(marks), c.marks) << c.max;
        // Every y mark carries the same step of 500, however far apart the marks are.
        for (const auto& m : marks) EXPECT_EQ(m.step, 500.0);
    }
    // A maximum far beyond any screen still gives a bounded list.
    EXPECT_LE(tv::timeline_y_grid(Range{0, 1e12}).size(), 20000u);
}

TEST(TimelineGrid, XMarksEveryMinuteStrongOnTheDivision) {
    // Division 5 (span 960 s): a mark per minute from the minute of the minimum, strong every five.
    const auto marks = tv::timeline_x_grid(Range{k0905 - 90, k0905 + 870});
    ASSERT_EQ(marks.size(), 17u);
    EXPECT_EQ(marks.front().value, k0905 - 120);
    for (const auto& m : marks) {
        // The minute within the hour is found by taking whole minutes modulo 60. Minutes that fall
        // on the division get step 1500 and the others get 50.
        const int minute = int(std::fmod(m.value / 60.0, 60.0));
        EXPECT_EQ(m.step, minute % 5 == 0 ? 1500.0 : 50.0) << m.value;
    }
    // At least one mark, also for an empty range.
    EXPECT_EQ(values(tv::timeline_x_grid(Range{k0905 + 10, k0905 + 10})), std::vector<double>{k0905});
    // Decades of minutes: only the labelled marks, and a bounded number of them.
    const auto wide = tv::timeline_x_grid(Range{0, 3.0e9});
    // A 3e9 s span picks division 720, so only the labelled marks with step 1500 remain, capped at
    // 20000.
    EXPECT_LE(wide.size(), 20000u);
    for (const auto& m : wide) EXPECT_EQ(m.step, 1500.0);
}

// The bar text joins name, height and the bar's x as zero-padded HH:MM UTC. An x of 1e300 is
// beyond any time that can be shown and gives an empty text. The pointer text floors seconds:
// k0905 - 15.7 is 9:04:44.3, which reads 09:04:44. NaN reads as midnight and -1e300 gives an empty
// text.
TEST(TimelineHover, BarAndPointerTexts) {
    kit::plot::Bar bar;
    bar.x = k0905;
    bar.height = 12;
    bar.name = "Errors";
    EXPECT_EQ(tv::timeline_bar_label(bar), "Errors: 12 (09:05 UTC)");
    bar.x = 1e300;
    EXPECT_EQ(tv::timeline_bar_label(bar), "");
    EXPECT_EQ(tv::timeline_point_label("Errors", {k0905 - 15.7, 3}), "09:04:44 UTC");
    EXPECT_EQ(tv::timeline_point_label("Errors", {NAN, 3}), "00:00:00 UTC");
    EXPECT_EQ(tv::timeline_point_label("Errors", {-1e300, 3}), "");
}

SearchPtr search(const char* name, Color32 color) {
    // The pattern is the search's own name, and each search gets a new id, so the 40 searches
    // below are 40 distinct keys in the counts map.
    return std::make_shared<Search>(Uuid::new_v4(), name, Regex::must(name), kSearchIcon, color);
}

// The series, and so the legend and the stacking, follow the searches' order, whatever the counts' map holds.
TEST(TimelineSeries, FollowTheOrderOfTheSearches) {
    auto [tx, rx] = bounded_channel<WorkerMsg>(4);
    SearchSvc svc(tx, {});
    svc.timeline_data.minutes = {0};
    // Each search counts i + 1 at minute 0, so every series has a bar, and the names alone show
    // whether the series kept the order of the searches.
    for (int i = 0; i < 40; ++i) {
        svc.searches.push_back(search(("s" + std::to_string(i)).c_str(), Color32{200, 0, 0, 255}));
        svc.timeline_data.counts[svc.searches.back()] = {{0, i + 1}};
    }
    const auto series = tv::build_series(svc);
    ASSERT_EQ(series.size(), 40u);
    for (size_t i = 0; i < series.size(); ++i) EXPECT_EQ(series[i].name, "s" + std::to_string(i));
}

TEST(TimelineSeries, StacksPerMinuteAndShowsAZeroBarAsALine) {
    auto [tx, rx] = bounded_channel<WorkerMsg>(4);
    SearchSvc svc(tx, {});
    const Color32 red{200, 0, 0, 255}, blue{0, 0, 200, 255};
    // The minutes are given out of order, yet the bars come out at x 0, 60, 120, so the series are
    // built over the sorted minutes. A minute without a count for a search still gets a bar, of
    // height 0.
    svc.timeline_data.minutes = {120, 0, 60};
    svc.searches = {search("a", red), search("b", blue)};
    svc.timeline_data.counts[svc.searches[0]] = {{0, 3}, {60, 2}};
    svc.timeline_data.counts[svc.searches[1]] = {{0, 4}, {120, 7}};

    const auto series = tv::build_series(svc);
    ASSERT_EQ(series.size(), 2u);
    for (size_t k = 0; k < series.size(); ++k) {
        const auto& s = series[k];
        ASSERT_EQ(s.bars.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const auto& b = s.bars[i];
            EXPECT_EQ(b.x, double(i * 60));
            EXPECT_EQ(b.width, 40.0);
            EXPECT_EQ(b.name, s.name);
            double base = 0;
            // A bar's base is the highest top among the earlier series at the same minute. At
            // minute 0, b sits on a's 3. At minute 60, b has no hit and gets height 0 on base 2.
            // At minute 120, a is a zero bar, so b's base is 0.
            for (size_t j = 0; j < k; ++j) base = std::max(base, series[j].bars[i].top());
            EXPECT_EQ(b.base, base) << s.name << " bar " << i;
            if (b.height == 0) {
                EXPECT_EQ(b.outline, s.color);
                // A zero bar is drawn as an outline in the series colour, with a fill of alpha 51,
                // which is 255 / 5.
                EXPECT_EQ(b.fill.a, 51);  // a fifth of the colour
            } else {
                EXPECT_EQ(b.fill, s.color);
                EXPECT_EQ(b.outline.a, 0);
            }
        }
    }
    // Picks series a by name rather than by position, so this check holds in either order.
    const auto& a = series[0].name == "a" ? series[0] : series[1];
    EXPECT_EQ(a.bars[2].height, 0.0);  // a has no hit at minute 120
}

// A file tab whose 500 lines spread over ten minutes from 09:00, fifty a minute.
class TimelineTest : public LogViewTest {
protected:
    void SetUp() override {
        LogViewTest::SetUp();
        std::ofstream out(path_, std::ios::trunc);
        for (int i = 0; i < 500; ++i)
            out << fmt::format("2024-01-01T09:{:02}:{:02}.000000000Z line {} level={}\n", i / 50, (i % 50) + 5, i,
                               i < 150 ? "early" : "late");
    }
    // Presses and releases the primary button at (x, y), then lets the jump settle.
    void click_at(float x, float y) {
        // Hover, press and release each get their own frame, so the view sees them as separate
        // events, much as a real click would arrive.
        h_.mouse_move(x, y);
        frame();
        h_.mouse_button(0, true);
        frame();
        h_.mouse_button(0, false);
        frame();
        frames(2);
    }
    // The x extent of the bars: the vertices of the search's colour at the foot of the stacks.
    std::optional<std::pair<float, float>> bar_extent(Color32 c, float* foot_y = nullptr) {
        // The foot is the largest y, which is lowest on screen, among all vertices of exactly this
        // colour across the drawn lists.
        float foot = -FLT_MAX;
        const ImU32 col = IM_COL32(c.r, c.g, c.b, c.a);
        for (const ImDrawList* l : testing::drawn_lists())
            for (const ImDrawVert& v : l->VtxBuffer)
                if (v.col == col) foot = std::max(foot, v.pos.y);
        // No vertex of the colour means no bars were drawn for the search.
        if (foot == -FLT_MAX) return std::nullopt;
        if (foot_y) *foot_y = foot;
        std::pair<float, float> x{FLT_MAX, -FLT_MAX};
        // Only vertices within 2.5 px of the foot count, so the extent is the bottom edge of the
        // stacks. Zero bars count too, since their outline is in the same colour.
        for (const ImDrawList* l : testing::drawn_lists())
            for (const ImDrawVert& v : l->VtxBuffer)
                if (v.col == col && v.pos.y >= foot - 2.5f)
                    x = {std::min(x.first, v.pos.x), std::max(x.second, v.pos.x)};
        return x;
    }
};

constexpr Color32 kColor{10, 200, 30, 255};

TEST_F(TimelineTest, EmptyStateUntilASearchCounts) {
    load();
    // No toggle is drawn for a file tab, so the flag is set directly on the log view.
    EXPECT_TRUE(icons(U'\uE150').empty()) << "a file tab has no timeline toggle";
    wrapper_.log_view->borrow_mut()->show_timeline = true;
    frames(2);
    ImFont* heading = h_.ctx.text_style_font(kit::TextStyle::Heading);
    ImFont* body = h_.ctx.text_style_font(kit::TextStyle::Body);
    // The heading and body fonts drawing text shows the empty state is up while no search has
    // counts.
    EXPECT_FALSE(testing::drawn_glyphs(heading, ImWchar('N')).empty());
    EXPECT_FALSE(testing::drawn_glyphs(body, ImWchar('w')).empty());

    WorkerSender sender = svc()->read()->sender;
    ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "ones", "line 1", kColor));
    // The worker fills the counts on its own thread, so the test polls until they appear before
    // drawing again.
    ASSERT_TRUE(testing::wait_until([&] { return !svc()->read()->timeline_data.counts.empty(); }));
    frames(2);
    EXPECT_TRUE(testing::drawn_glyphs(heading, ImWchar('N')).empty());
    EXPECT_TRUE(bar_extent(kColor));
}

TEST_F(TimelineTest, AClickJumpsToTheFirstLineOfItsMinute) {
    load();
    wrapper_.log_view->borrow_mut()->show_timeline = true;
    WorkerSender sender = svc()->read()->sender;
    ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "ones", "line 1", kColor));
    ASSERT_TRUE(testing::wait_until([&] { return !svc()->read()->timeline_data.counts.empty(); }));
    frames(2);
    // Before the click the view follows the end of the log; the jump must turn that off.
    ASSERT_TRUE(view()->stick_to_bottom);
    float foot = 0.0f;
    auto extent = bar_extent(kColor, &foot);
    ASSERT_TRUE(extent);
    // The bars cover 09:00 - 20 s to 09:09 + 20 s; 09:04:45 lies left of the middle of the 09:05 bar.
    const double from = 9 * 3600 - 20, to = 9 * 3600 + 9 * 60 + 20, at = 9 * 3600 + 4 * 60 + 45;
    // from is 32380 and to is 32960; at is 32685, which is 305 / 580 ≈ 0.53 of the way across.
    // That point lies inside the 09:05 bar, yet the jump goes to 09:04, the minute the time itself
    // falls in.
    const float x = extent->first + float((at - from) / (to - from)) * (extent->second - extent->first);
    // 6 px above the foot lands inside the bars rather than on the axis below them.
    const float y = foot - 6.0f;
    click_at(x, y);
    EXPECT_FALSE(view()->stick_to_bottom);
    EXPECT_EQ(view()->first_shown_row, 200u);  // the first line of 09:04
    // A jump moves the view without highlighting a row.
    EXPECT_FALSE(view()->log_data_table.highlight);

    // A minute without lines moves nothing.
    EXPECT_EQ(first_row_of_minute(*view()->log_stream->lines->read(), *DateTime::from_secs(3600)), std::nullopt);
}

TEST_F(TimelineTest, WithAFacetFilterTheJumpGoesWithinTheFilteredLines) {
    load();
    WorkerSender sender = svc()->read()->sender;
    // The column pattern pulls out a level column, so a facet filter on level=late can hide the
    // 150 early lines.
    ASSERT_TRUE(sender.send(
        worker_msg::ApplyColumnConfig{Regex::must("level=(?P<level>\\w+)"), std::set<std::string>{"level"}}));
    ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "ones", "line 1", kColor));
    FacetFilters late;
    late.filters["level"]["late"] = true;
    late.column_counts["level"] = 1;
    late.active_count = 1;
    SearchSvc::apply_facet_filters(sender, late);
    // The filter, the filtered list and the counts all arrive from the worker, so all three are
    // awaited before the timeline is shown.
    ASSERT_TRUE(testing::wait_until([&] {
        auto s = svc()->read();
        return s->facet_filter_active && view()->log_stream->filtered_lines->read()->size() == 350 &&
               !s->timeline_data.counts.empty();
    }));
    wrapper_.log_view->borrow_mut()->show_timeline = true;
    frames(3);
    float foot = 0.0f;
    auto extent = bar_extent(kColor, &foot);
    ASSERT_TRUE(extent);
    // Left of the first shown minute (09:03) lies 09:02, which no shown line has: nothing moves.
    click_at(extent->first - 2.0f, foot - 6.0f);
    // With the click outside every shown minute, the view still follows the end: last_shown_row
    // 349 is the last of the 350 filtered rows.
    EXPECT_TRUE(view()->stick_to_bottom);
    EXPECT_EQ(view()->last_shown_row, 349u);

    // 09:04:45 on bars from 09:03 - 20 s to 09:09 + 20 s: the first shown line of 09:04 is line 200, row 50.
    const double from = 9 * 3600 + 3 * 60 - 20, to = 9 * 3600 + 9 * 60 + 20, at = 9 * 3600 + 4 * 60 + 45;
    click_at(extent->first + float((at - from) / (to - from)) * (extent->second - extent->first), foot - 6.0f);
    EXPECT_FALSE(view()->stick_to_bottom);
    EXPECT_EQ(view()->first_shown_row, 50u);
}

}  // namespace
}  // namespace trelvan::logview
