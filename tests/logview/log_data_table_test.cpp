#include "logview/components/log_data_table.hpp"

#include <gtest/gtest.h>

#include <random>

#include "app/color_util.hpp"
#include "app/style.hpp"
#include "logview/log_view.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"
#include "support/text_probe.hpp"

namespace trelvan::logview::components {
namespace {

using namespace std::chrono_literals;

LogDataPtr make_line(std::string_view content, std::vector<WeakSearch> matches = {},
                     std::optional<DateTime> dt = std::nullopt) {
    return LogData::create(
        LogData::Init{std::nullopt, content, random_u64(), file_line_source(), std::move(matches), dt});
}

SearchPtr make_search(const std::string& name, const std::string& pattern, Color32 color) {
    return std::make_shared<Search>(Uuid::new_v4(), name, Regex::must(pattern), kSearchIcon, color);
}

// Draws `fn` in a 800 x 400 window at the origin.
void in_window(testing::ImGuiHarness& h, const std::function<void(kit::Context&)>& fn) {
    h.host_frame(ImVec2(800, 400), fn);
}

TEST(FormatTimestamp, ShowsTheFewestFractionDigitsThatAreExact) {
    const struct {
        uint32_t nanos;
        const char* text;
    } cases[] = {
        {0, "2024-03-05 07:08:09 UTC"},
        {500000000, "2024-03-05 07:08:09.500 UTC"},
        {123456000, "2024-03-05 07:08:09.123456 UTC"},
        {1, "2024-03-05 07:08:09.000000001 UTC"},
    };
    for (const auto& c : cases) {
        auto dt = DateTime::parse_rfc3339("2024-03-05T07:08:09Z");
        ASSERT_TRUE(dt);
        dt->nanos = c.nanos;
        EXPECT_EQ(format_timestamp(*dt), c.text);
    }
}

TEST(TextColour, WhiteOnDarkColoursBlackOnLightOnes) {
    const struct {
        Color32 bg;
        Color32 text;
    } cases[] = {
        {{0, 0, 139, 255}, {255, 255, 255, 255}},
        {{255, 255, 0, 255}, {0, 0, 0, 255}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}},  // a removed search's transparent span
        {{255, 136, 68, 255}, {0, 0, 0, 255}},  // the built-in "Warnings" colour
        {{150, 150, 150, 255}, {0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_color_on(c.bg), c.text);
        EXPECT_EQ(text_color_on(c.bg), c.text);  // served from the map the second time
    }
}

// Any opaque background, the greys a new search picks among them: its text stands at 4.5:1 at least.
TEST(TextColour, EveryBackgroundGetsTextOfAtLeastFourAndAHalfToOne) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<Color32> backgrounds{{255, 136, 68, 255}, {0, 71, 128, 255}, {118, 118, 118, 255}};
    for (int v = 100; v <= 200; ++v) backgrounds.push_back(Color32{uint8_t(v), uint8_t(v), uint8_t(v), 255});
    for (int i = 0; i < 2000; ++i)
        backgrounds.push_back(
            Color32{uint8_t(channel(random)), uint8_t(channel(random)), uint8_t(channel(random)), 255});
    for (Color32 bg : backgrounds)
        EXPECT_GE(app::color_util::contrast(text_color_on(bg), bg), 4.5f)
            << int(bg.r) << "," << int(bg.g) << "," << int(bg.b);
}

// The tab's hover text names the context in a muted grey that still stands out in both themes.
TEST(TextColour, TheTabHoverTextsContextNameIsReadableInBothThemes) {
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light}) {
        testing::ImGuiHarness h;
        app::style::setup_fonts(h.ctx);
        app::style::setup_styles(h.ctx, theme);
        app::LoadPodsData data;
        data.kube_context = "prod";
        h.frame([&](kit::Context& ctx) {
            const kit::TextLayout l = pod_tab_details(ctx, data);
            ASSERT_FALSE(l.sections.empty());
            EXPECT_GE(app::color_util::contrast(l.sections[0].color, ctx.style().visuals.window_fill), 4.5f)
                << (theme == kit::Theme::Dark ? "dark" : "light");
        });
    }
}

TEST(ColumnDefs, NamedConstructors) {
    EXPECT_EQ(ColumnDef::content(true).size, (ColumnSize{100, 200, true}));
    EXPECT_TRUE(ColumnDef::pod().facet);
    EXPECT_FALSE(ColumnDef::pod().visible);
    EXPECT_EQ(ColumnDef::pod().column, LogColumn::custom("Pod"));
    EXPECT_EQ(ColumnDef::timestamp(true).log_type, LogType::K8s);
    EXPECT_FALSE(ColumnDef::line(true).facet);
}

class TableTest : public ::testing::Test {
protected:
    void draw(const LogList& lines) {
        in_window(h_, [&](kit::Context& ctx) { table_.show(ctx, lines, columns_); });
    }
    testing::ImGuiHarness h_;
    LogDataTable table_;
    std::vector<ColumnDef> columns_{ColumnDef::line(true), ColumnDef::matches(true), ColumnDef::content(true)};
};

TEST_F(TableTest, AnEmptyListDrawsOnlyTheHeader) {
    draw({});
    EXPECT_FALSE(table_.first_visible_row);
    EXPECT_EQ(table_.last_visible_row, 0u);
}

TEST_F(TableTest, OnlyTheRowsInViewAreBuiltAndJumpsBringARowToTheTop) {
    LogList lines;
    for (int i = 0; i < 1000; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    table_.stick_to_bottom = false;
    draw(lines);
    ASSERT_TRUE(table_.first_visible_row);
    EXPECT_EQ(*table_.first_visible_row, 0u);
    const uint64_t in_view = table_.last_visible_row - *table_.first_visible_row;
    EXPECT_GT(in_view, 10u);
    EXPECT_LT(in_view, 40u);

    // Without highlight the view always moves.
    table_.scroll_request = std::make_pair(500, false);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 500u);
    EXPECT_FALSE(table_.highlight);

    // A highlighted row already in view is only marked.
    table_.scroll_request = std::make_pair(505, true);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 500u);
    ASSERT_TRUE(table_.highlight);
    EXPECT_EQ(table_.highlight->first, 505u);
    EXPECT_FALSE(table_.stick_to_bottom);

    table_.scroll_request = std::make_pair(900, true);
    draw(lines);
    table_.scroll_request.reset();
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, 900u);
}

TEST_F(TableTest, StickingToTheEndFollowsNewLines) {
    LogList lines;
    for (int i = 0; i < 100; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 99u);
    for (int i = 100; i < 300; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 299u);

    table_.stick_to_bottom = false;
    for (int i = 300; i < 400; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 299u);
}

TEST_F(TableTest, TheJumpHighlightEndsSixWholeSecondsLater) {
    const LogList lines{make_line("a"), make_line("b")};
    const struct {
        std::chrono::seconds age;
        bool kept;
    } cases[] = {{5s, true}, {6s, false}};
    for (const auto& c : cases) {
        table_.highlight = std::make_pair(1, TableClock::now() - c.age - 100ms);
        draw(lines);
        EXPECT_EQ(table_.highlight.has_value(), c.kept) << c.age.count();
    }
}

TEST_F(TableTest, SearchColoursPaintTheMatchesAndTheJumpHighlightHidesThem) {
    const Color32 blue{0, 0, 139, 255};
    SearchPtr err = make_search("err", "ERROR", blue);
    LogDataPtr line = make_line("abc ERROR def", {err});
    in_window(h_, [&](kit::Context& ctx) {
        const Color32 fg{200, 200, 200, 255};
        auto plain = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        EXPECT_EQ(plain.sections.size(), 1u);  // before the first drawing nothing is painted

        table_.highlight_search_matches = true;
        auto painted = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        ASSERT_EQ(painted.sections.size(), 3u);
        EXPECT_EQ(painted.sections[0].text, "abc ");
        EXPECT_FALSE(painted.sections[0].background);
        EXPECT_EQ(painted.sections[1].text, "ERROR");
        EXPECT_EQ(painted.sections[1].background, blue);
        EXPECT_EQ(painted.sections[1].color, (Color32{255, 255, 255, 255}));
        EXPECT_EQ(painted.sections[2].text, " def");

        // A custom column without a value: the content's spans only with the fallback.
        EXPECT_EQ(table_.highlight_search_text(ctx, "", 0, *line, fg, "Level", false).sections.size(), 1u);
        EXPECT_EQ(table_.highlight_search_text(ctx, line->content(), 0, *line, fg, "Level", true).sections.size(), 3u);

        table_.highlight = std::make_pair(0, TableClock::now());
        auto marked = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        ASSERT_EQ(marked.sections.size(), 1u);
        EXPECT_TRUE(marked.sections[0].background);
    });
}

// Whatever searches a line matched, empty matches and equal starts among them, a row draws its text once.
TEST_F(TableTest, ARowDrawsItsTextOnceForAnySearches) {
    const std::vector<std::vector<const char*>> lists = {
        {"world", "\\b"}, {".*", "^"}, {"x*", "world"}, {"o", "x*", "wor", "$", "\\B"}, {"hello", "^", "h", "o\\b"}};
    const char* queries[] = {"o", "l+", "wor", "\\b", "^", "$", "x*", ".*", "lo w", "\\B", "o?", "[a-z]+"};
    std::mt19937 rng(3);
    std::vector<std::vector<SearchPtr>> sets;
    for (const auto& list : lists) {
        sets.emplace_back();
        for (const char* q : list) sets.back().push_back(make_search(q, q, Color32{0, 0, 139, 255}));
    }
    for (int i = 0; i < 300; ++i) {
        sets.emplace_back();
        for (size_t n = 1 + rng() % 8; n > 0; --n) {
            const char* q = queries[rng() % std::size(queries)];
            sets.back().push_back(make_search(q, q, Color32{0, 0, 139, 255}));
        }
    }
    table_.highlight_search_matches = true;
    in_window(h_, [&](kit::Context& ctx) {
        for (const auto& searches : sets) {
            const std::string text = "hello world";
            LogDataPtr line = make_line(text, {searches.begin(), searches.end()});
            auto layout = table_.highlight_search_text(ctx, line->content(), 0, *line, Color32{}, std::nullopt, false);
            std::string names;
            for (const auto& s : searches) names += s->name() + " ";
            EXPECT_EQ(layout.text(), text) << names;
        }
    });
}

TEST(VisibleText, ControlBytesShowAsTheReplacementCharacter) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "plain text"},
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {std::string("\0", 1), "\xEF\xBF\xBD"},
        {"\x01\x1f\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\tb\rc", "a\tb\xEF\xBF\xBD" "c"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_text(c.text), c.shown) << c.text;
}

// A line of 480 kB with 160,000 matches: a drawing neither computes its spans nor lays out more of them than the
// cell shows; the whole text stays in the layout, at its full width.
TEST_F(TableTest, ALongLineOfManyMatchesCostsADrawingWhatIsInView) {
    const Color32 blue{0, 0, 139, 255};
    SearchPtr b = make_search("b", "b", blue);
    std::string text;
    for (int i = 0; i < 160000; ++i) text += "ab ";
    text[8] = '\0';
    LogDataPtr line = make_line(text, {b});
    const LogList lines{line};
    table_.highlight_search_matches = true;
    draw(lines);
    EXPECT_FALSE(line->has_search_match_cache());  // the worker's to compute

    line->extract_all_search_matches();
    draw(lines);
    in_window(h_, [&](kit::Context& ctx) {
        const Color32 fg{200, 200, 200, 255};
        auto layout = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
        EXPECT_LT(layout.sections.size(), 2000u);
        EXPECT_GT(layout.sections.size(), 20u);
        EXPECT_EQ(layout.sections[1].text, "b");
        EXPECT_EQ(layout.sections[1].background, blue);
        EXPECT_EQ(layout.sections[2].text, " a");
        EXPECT_EQ(layout.sections[3].text, "b");
        EXPECT_EQ(layout.sections[4].text, " a");
        EXPECT_EQ(layout.sections[5].text, "b");
        EXPECT_EQ(layout.sections[6].text, "\xEF\xBF\xBD" "a");
        EXPECT_EQ(layout.text(), visible_text(text));
        kit::TextLayout whole;
        whole.append(visible_text(text), ctx.text_style_font(kit::TextStyle::Monospace), fg);
        EXPECT_FLOAT_EQ(layout.size().x, whole.size().x);
    });
}

// A line of megabytes is laid out only as far as its cell can show, plain or with its spans, and keeps the
// room of the rest; a line the reader cut at its bound says so before its text.
TEST_F(TableTest, AHugeLineIsLaidOutOnlyAsFarAsItsCellShowsAndACutOneSaysSo) {
    const Color32 fg{200, 200, 200, 255};
    const Color32 blue{0, 0, 139, 255};
    SearchPtr needle = make_search("needle", "needle", blue);
    std::string text(size_t(3) << 20, 'x');
    text[5] = '\0';
    text.replace(20, 6, "needle");
    text.replace(text.size() - 6, 6, "needle");
    for (const bool with_spans : {false, true}) {
        SCOPED_TRACE(with_spans ? "with spans" : "plain");
        LogDataPtr line = make_line(text, {needle});
        if (with_spans) line->extract_all_search_matches();
        table_.highlight_search_matches = true;
        in_window(h_, [&](kit::Context& ctx) {
            ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
            auto layout = table_.highlight_search_text(ctx, line->content(), 0, *line, fg, std::nullopt, false);
            const std::string laid_out = layout.text();
            EXPECT_GT(laid_out.size(), 26u);
            EXPECT_LT(laid_out.size(), 4096u);
            EXPECT_TRUE(visible_text(text).starts_with(laid_out));
            EXPECT_EQ(layout.sections.size() > 2, with_spans);
            kit::TextLayout whole;
            whole.append(visible_text(text), mono, fg);
            EXPECT_NEAR(layout.size().x, whole.size().x, whole.size().x * 1e-3);
        });
    }

    LogDataPtr cut = make_line(text);
    cut->mark_cut();
    const LogList lines{make_line("a short line"), cut};
    draw(lines);
    draw(lines);
    std::string drawn = testing::drawn_text().text;
    std::erase(drawn, ' ');  // a gap between glyphs reads as a space or not
    const size_t note = drawn.find("linecutat256MiB");
    EXPECT_NE(note, std::string::npos) << drawn;
    EXPECT_EQ(note, drawn.rfind("linecutat256MiB"));  // the short line says nothing of the kind
}

// `ui` in the 800 x 400 window of `in_window`, for the harness's input helpers.
std::function<void(kit::Context&)> hosted(std::function<void(kit::Context&)> ui) {
    return [ui = std::move(ui)](kit::Context& c) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ui(c);
        ImGui::End();
    };
}

// The line a left press at `at` asks the details of (none: no request), after the pointer rested there.
std::optional<Uuid> opened_at(testing::ImGuiHarness& h, LogDataTable& table, ImVec2 at,
                              const std::function<void(kit::Context&)>& ui) {
    table.pending_action.reset();
    h.quick_click(at, ui);
    h.mouse_move(-100, -100);
    h.frame(ui);
    if (!table.pending_action) return std::nullopt;
    EXPECT_EQ(table.pending_action->kind, TableAction::Kind::ShowDetails);
    return table.pending_action->id;
}

// Every point of a row is the row's: between the lines of text, right of the text and over the cells without
// any, each row owns one pitch of height with no gap.
TEST_F(TableTest, AClickAnywhereOnARowAsksForTheDetailsOfItsLine) {
    LogList lines;
    for (int i = 0; i < 6; ++i) lines.push_back(make_line(i % 2 ? "x" : "a short line"));
    table_.stick_to_bottom = false;
    auto ui = hosted([&](kit::Context& ctx) { table_.show(ctx, lines, columns_); });
    draw(lines);
    draw(lines);
    const float pitch = table_.row_pitch();
    for (float x : {12.0f, 60.0f, 140.0f, 600.0f, 770.0f}) {
        std::vector<std::pair<float, size_t>> hits;  // (y, row) of every point that opened a row
        for (float y = 0.5f; y < 30.0f + 6.0f * pitch; y += 1.0f)
            if (auto id = opened_at(h_, table_, ImVec2(x, y), ui)) {
                size_t row = 0;
                while (row < lines.size() && lines[row]->id() != *id) ++row;
                ASSERT_LT(row, lines.size());
                hits.emplace_back(y, row);
            }
        ASSERT_FALSE(hits.empty()) << "x " << x;
        for (size_t row = 0; row < lines.size(); ++row) {
            float lo = 1e9f, hi = -1e9f;
            for (auto [y, r] : hits)
                if (r == row) lo = std::min(lo, y), hi = std::max(hi, y);
            EXPECT_GE(hi - lo + 1.0f, pitch - 1.0f) << "row " << row << " at x " << x;
        }
        for (size_t k = 1; k < hits.size(); ++k) {
            EXPECT_LE(hits[k].first - hits[k - 1].first, 1.0f) << "a gap before y " << hits[k].first << " x " << x;
            EXPECT_GE(hits[k].second, hits[k - 1].second);
        }
    }
}

// A set whose default column is hidden: every visible cell is empty, and the row still has its menu.
TEST_F(TableTest, ARightClickOnARowOfEmptyCellsOpensItsMenu) {
    LogList lines;
    for (int i = 0; i < 3; ++i) lines.push_back(make_line("no level here"));
    std::vector<ColumnDef> columns{
        ColumnDef::create("Level", LogColumn::custom("Level"), {80, 0, false}, true, false, LogType::All)};
    table_.stick_to_bottom = false;
    auto ui = hosted([&](kit::Context& ctx) { table_.show(ctx, lines, columns); });
    h_.frame(ui);
    const float y = 30.0f + table_.row_pitch() * 1.5f;
    const auto left = opened_at(h_, table_, ImVec2(300, y), ui);
    ASSERT_TRUE(left) << "a left click there opens the row";
    h_.quick_click(ImVec2(300, y), ui, 1);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ImGuiWindow* menu = g.OpenPopupStack[0].Window;
    ASSERT_TRUE(menu);
    const ImVec2 button = menu->Rect().GetCenter();
    h_.quick_click(button, ui);
    ASSERT_TRUE(table_.context_menu_action);
    EXPECT_EQ(std::get<ConfigureCustomColumns>(*table_.context_menu_action).line->id(), *left);
}

// A list that grows while the pointer rests on it keeps its rows in place, and a click opens the row under the
// pointer at the press; once the pointer leaves, the end is followed again.
TEST_F(TableTest, RowsUnderThePointerStayWhileTheListGrows) {
    LogList lines;
    for (int i = 0; i < 100; ++i) lines.push_back(make_line("finding " + std::to_string(i)));
    draw(lines);
    draw(lines);
    ASSERT_EQ(table_.last_visible_row, 99u);
    const uint64_t first = table_.first_visible_row.value_or(0);
    const float y = 30.0f + table_.row_pitch() * 4.5f;
    const auto under_pointer =
        opened_at(h_, table_, ImVec2(600, y), hosted([&](kit::Context& ctx) { table_.show(ctx, lines, columns_); }));
    ASSERT_TRUE(under_pointer);
    h_.mouse_move(600, y);
    draw(lines);
    draw(lines);
    for (int i = 100; i < 104; ++i) lines.push_back(make_line("finding " + std::to_string(i)));
    draw(lines);
    EXPECT_EQ(table_.first_visible_row, first);
    table_.pending_action.reset();
    h_.mouse_button(0, true);
    for (int i = 104; i < 108; ++i) lines.push_back(make_line("finding " + std::to_string(i)));
    draw(lines);
    h_.mouse_button(0, false);
    draw(lines);
    ASSERT_TRUE(table_.pending_action);
    EXPECT_EQ(table_.pending_action->id, *under_pointer);
    EXPECT_EQ(table_.first_visible_row, first);

    h_.mouse_move(-100, -100);
    draw(lines);
    draw(lines);
    EXPECT_EQ(table_.last_visible_row, 107u);
}

// A hundred million rows over a thousand distinct lines: the table asks only for the rows it draws.
class HugeTableTest : public ::testing::Test {
protected:
    static constexpr uint64_t kRows = 100'000'000;

    HugeTableTest() {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
        for (int i = 0; i < 1000; ++i) lines_.push_back(make_line("x line " + std::to_string(i) + " #"));
        rows_ = {kRows, [this](uint64_t row) -> const LogDataPtr& { return lines_[size_t(row % 1000)]; }};
        table_.stick_to_bottom = false;
        draw();
    }
    void draw() {
        in_window(h_, [&](kit::Context& ctx) { table_.show(ctx, rows_, columns_); });
    }
    uint64_t first() const { return table_.first_visible_row.value_or(~0ull); }
    void jump(uint64_t row) {
        table_.scroll_request = std::make_pair(row, false);
        draw();
        table_.scroll_request.reset();
    }
    // One key as the log pane turns it into a jump.
    void key(KeyPresses keys) {
        const auto j = jump_for_keys(keys, first(), table_.last_visible_row, kRows);
        ASSERT_TRUE(j);
        jump(j->row);
    }
    static ImGuiWindow* table_window() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("log_data_table") != std::string_view::npos) return w;
        return nullptr;
    }

    testing::ImGuiHarness h_;
    LogDataTable table_;
    LogList lines_;
    TableRows rows_;
    std::vector<ColumnDef> columns_{ColumnDef::line(true), ColumnDef::matches(true), ColumnDef::content(true)};
};

TEST_F(HugeTableTest, AJumpPutsExactlyThatRowAtTheTop) {
    std::mt19937_64 rng(18);
    const uint64_t fit = table_.rows_in_view();
    ASSERT_GT(fit, 10u);
    std::uniform_int_distribution<uint64_t> any(0, kRows - fit);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t row = i == 0 ? 2'900'000 : any(rng);
        jump(row);
        ASSERT_EQ(first(), row);
        ASSERT_EQ(table_.last_visible_row, row + fit - 1);
    }
}

TEST_F(HugeTableTest, ArrowsMoveOneRowAndPageKeysOnePage) {
    std::mt19937_64 rng(7);
    const uint64_t fit = table_.rows_in_view();
    std::uniform_int_distribution<uint64_t> any(fit, kRows - 2 * fit);
    for (int i = 0; i < 50; ++i) {
        const uint64_t start = any(rng);
        jump(start);
        key({.arrow_down = true});
        ASSERT_EQ(first(), start + 1);
        key({.arrow_up = true});
        ASSERT_EQ(first(), start);
        key({.page_down = true});
        ASSERT_EQ(first(), start + fit - 1);
        key({.page_up = true});
        ASSERT_EQ(first(), start);
    }
}

TEST_F(HugeTableTest, TheWheelMovesThreeRowsANotch) {
    jump(50'000'000);
    h_.mouse_move(400, 200);
    ImGui::GetIO().MouseWheel = -2.0f;
    draw();
    ImGui::GetIO().MouseWheel = 0.0f;
    EXPECT_EQ(first(), 50'000'006u);
}

TEST_F(HugeTableTest, PressingTheScrollBarsMiddleShowsTheMiddleRows) {
    ImGuiWindow* w = table_window();
    ASSERT_NE(w, nullptr);
    const float x = w->OuterRectClipped.Max.x + ImGui::GetStyle().ScrollbarSize * 0.5f;
    const float y = (w->OuterRectClipped.Min.y + w->OuterRectClipped.Max.y) * 0.5f;
    h_.mouse_move(x, y);
    draw();
    h_.mouse_button(0, true);
    draw();
    draw();
    h_.mouse_button(0, false);
    draw();
    EXPECT_NEAR(double(first()), double(kRows / 2), double(kRows / 50));
}

TEST_F(HugeTableTest, FollowingTheEndShowsTheLastRowWhole) {
    table_.stick_to_bottom = true;
    table_.scroll_to_bottom_once = true;
    draw();
    draw();
    EXPECT_EQ(table_.last_visible_row, kRows - 1);
    ImGuiWindow* w = table_window();
    ASSERT_NE(w, nullptr);
    // Row 99,999,999 holds line 999, the last of the drawn ones; its final glyph is inside the table's view.
    const auto marks = testing::drawn_glyphs(h_.ctx.text_style_font(kit::TextStyle::Monospace), '#', w);
    ASSERT_FALSE(marks.empty());
    EXPECT_LE(marks.back().Max.y, w->InnerClipRect.Max.y);
}

TEST_F(HugeTableTest, RowsShareOneHeightAndEveryCellOneBaseline) {
    jump(1000);
    draw();
    ImGuiWindow* w = table_window();
    ASSERT_NE(w, nullptr);
    // Every row's content starts with an x, and row 1006 shows 1006 in the Line column.
    auto bottoms = [&](ImFont* font, ImWchar c) {
        std::vector<float> out;
        for (const ImRect& r : testing::drawn_glyphs(font, c, w)) out.push_back(r.Max.y);
        return out;
    };
    const std::vector<float> content = bottoms(h_.ctx.text_style_font(kit::TextStyle::Monospace), 'x');
    ASSERT_GE(content.size(), 10u);
    const float pitch = table_.row_pitch();
    for (size_t i = 1; i < content.size(); ++i) EXPECT_FLOAT_EQ(content[i] - content[i - 1], pitch);
    const std::vector<float> numbers = bottoms(ImGui::GetFont(), '6');
    ASSERT_FALSE(numbers.empty());
    bool on_a_baseline = false;
    for (float b : numbers)
        for (float c : content) on_a_baseline = on_a_baseline || std::fabs(b - c) <= 1.0f;
    EXPECT_TRUE(on_a_baseline);
}

TEST_F(HugeTableTest, TheLineColumnFitsTheWidestNumberAndContentTakesTheRest) {
    ImGuiWindow* w = table_window();
    ASSERT_NE(w, nullptr);
    ImGuiTable* table = nullptr;
    for (int i = 0; i < ImGui::GetCurrentContext()->Tables.GetMapSize(); ++i)
        if (ImGuiTable* x = ImGui::GetCurrentContext()->Tables.TryGetMapData(i); x && x->InnerWindow == w) table = x;
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->Columns[0].WidthGiven, ImGui::CalcTextSize("100000000").x);
    // No horizontal scroll bar: Content ends at the table's right edge.
    EXPECT_FALSE(w->ScrollbarX);
    EXPECT_NEAR(table->Columns[2].MaxX, w->InnerRect.Max.x, 1.0f);

    // A wider window widens Content at once; a width the user gave it holds until the widths are reset.
    auto draw_wide = [&](float width) {
        h_.host_frame(ImVec2(width, 400), [&](kit::Context& ctx) { table_.show(ctx, rows_, columns_); });
    };
    draw_wide(1200);
    EXPECT_NEAR(table->Columns[2].MaxX, w->InnerRect.Max.x, 1.0f);
    EXPECT_GT(table->Columns[2].WidthGiven, 1000.0f);
    // What a drag of its border leaves for the next frame.
    table->ResizedColumn = 2;
    table->ResizedColumnNextWidth = 300.0f;
    draw_wide(1200);
    draw_wide(1000);
    EXPECT_FLOAT_EQ(table->Columns[2].WidthGiven, 300.0f);
    table_.reset_column_widths = true;
    draw_wide(1000);
    draw_wide(1000);
    EXPECT_NEAR(table->Columns[2].MaxX, w->InnerRect.Max.x, 1.0f);
}


// A table of every kind of column over pod lines whose values are wider than any starting width.
class FittedColumnsTest : public ::testing::Test {
protected:
    FittedColumnsTest() {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
        for (int i = 0; i < 200; ++i) {
            // Row 150 has the widest values of all, out of view until the table scrolls there.
            const bool widest = i == 150;
            auto line = LogData::create(LogData::Init{
                int64_t(i), "content " + std::to_string(i), random_u64(),
                line_source(widest ? "checkout-service-7f9c6d5b4-abcde-extra-long" : "web-5f7c6d8b9-x2kqz",
                            widest ? "sidecar-proxy-with-a-long-name" : "app"),
                {}, DateTime{1800000000 + i, i % 2 ? 123456789u : 0u}});
            line->set_column("Message", widest ? std::string(120, 'm') : "GET /api/v1/items took 12ms");
            lines_.push_back(std::move(line));
        }
        columns_ = {ColumnDef::line(true), ColumnDef::timestamp(true), ColumnDef::pod(), ColumnDef::container(),
                    ColumnDef::create("Message", LogColumn::custom("Message"), {80, 0, false}, true, false,
                                      LogType::All),
                    ColumnDef::content(true)};
        for (ColumnDef& c : columns_) c.visible = true;
        table_.stick_to_bottom = false;
    }
    void draw(float width = 2400) {
        h_.host_frame(ImVec2(width, 400), [&](kit::Context& ctx) { table_.show(ctx, lines_, columns_); });
    }
    ImGuiTable* table() {
        for (int i = 0; i < ImGui::GetCurrentContext()->Tables.GetMapSize(); ++i)
            if (ImGuiTable* x = ImGui::GetCurrentContext()->Tables.TryGetMapData(i);
                x && x->InnerWindow && std::string_view(x->InnerWindow->Name).find("log_data_table") !=
                                           std::string_view::npos)
                return x;
        return nullptr;
    }
    float mono_width(const std::string& text) {
        ImFont* f = h_.ctx.text_style_font(kit::TextStyle::Monospace);
        return f->CalcTextSizeA(kit::font_size(f), FLT_MAX, 0.0f, text.c_str()).x;
    }
    // What each column must hold whole: its header and the values of the rows in view.
    std::vector<float> needed(uint64_t first, uint64_t last) {
        std::vector<float> out;
        for (const ColumnDef& c : columns_) {
            float w = ImGui::CalcTextSize(c.name.c_str()).x;
            for (uint64_t r = first; r <= last; ++r) {
                const LogData& l = *lines_[r];
                switch (c.column.kind()) {
                    case LogColumn::Line:
                        w = std::max(w, ImGui::CalcTextSize(std::to_string(r + 1).c_str()).x);
                        break;
                    case LogColumn::Timestamp:
                        w = std::max(w, mono_width(format_timestamp(*l.date_time())));
                        break;
                    case LogColumn::Custom:
                        w = std::max(w, mono_width(l.column(c.column.name()).value_or("")));
                        break;
                    default:
                        break;
                }
            }
            out.push_back(w);
        }
        return out;
    }

    testing::ImGuiHarness h_{2400, 400};
    LogDataTable table_;
    LogList lines_;
    std::vector<ColumnDef> columns_;
};

TEST_F(FittedColumnsTest, EveryColumnFitsItsHeaderAndTheValuesInViewAndGrowsForWiderOnes) {
    draw();
    draw();
    ImGuiTable* t = table();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->ColumnsCount, 6);
    auto check_fits = [&](const char* when) {
        const std::vector<float> want = needed(*table_.first_visible_row, table_.last_visible_row);
        for (int i = 0; i < 5; ++i)
            EXPECT_GE(t->Columns[i].WidthGiven + 0.5f, want[size_t(i)]) << columns_[size_t(i)].name << " " << when;
        // Content takes the rest of the width.
        EXPECT_NEAR(t->Columns[5].MaxX, t->InnerWindow->InnerRect.Max.x, 1.0f) << when;
    };
    check_fits("at the start");
    // Once fitted, a still table asks for no more frames.
    draw();
    h_.ctx.repainter().take_request();
    draw();
    EXPECT_FALSE(h_.ctx.repainter().take_request());
    // Fitted, not padded: a column is no wider than its widest value and a small margin.
    const std::vector<float> start = needed(*table_.first_visible_row, table_.last_visible_row);
    EXPECT_LT(t->Columns[2].WidthGiven, start[2] + 4.0f);
    const float pod_before = t->Columns[2].WidthGiven;

    // The widest row scrolls into view: its columns grow, the next frame at the latest.
    table_.scroll_request = std::make_pair(140, false);
    draw();
    table_.scroll_request.reset();
    draw();
    check_fits("with the widest row in view");
    EXPECT_GT(t->Columns[2].WidthGiven, pod_before + 50.0f);
    // Scrolled back, they keep their width.
    const float pod_wide = t->Columns[2].WidthGiven;
    table_.scroll_request = std::make_pair(0, false);
    draw();
    table_.scroll_request.reset();
    draw();
    EXPECT_FLOAT_EQ(t->Columns[2].WidthGiven, pod_wide);

    // A width the user gave holds; resetting the widths forgets it and fits the rows in view again.
    t->ResizedColumn = 2;
    t->ResizedColumnNextWidth = 40.0f;
    draw();
    draw();
    EXPECT_FLOAT_EQ(t->Columns[2].WidthGiven, 40.0f);
    table_.reset_column_widths = true;
    draw();
    draw();
    check_fits("after a reset");
    EXPECT_NEAR(t->Columns[2].WidthGiven, pod_before, 1.0f);
}

TEST_F(FittedColumnsTest, TheLineHeaderIsWholeInAShortList) {
    // As in a findings or bookmarks window: a few rows, the Actions column shown, no bookmarks.
    LogList few;
    for (size_t i = 0; i < 3; ++i) few.push_back(lines_[i]);
    lines_ = std::move(few);
    columns_ = {ColumnDef::actions(true), ColumnDef::line(true), ColumnDef::content(true)};
    draw(800);
    draw(800);
    ImGuiTable* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->Columns[1].WidthGiven + 0.5f, ImGui::CalcTextSize("Line").x);
    EXPECT_GE(t->Columns[0].WidthGiven + 0.5f, ImGui::CalcTextSize("Actions").x);
}

}  // namespace
}  // namespace trelvan::logview::components
