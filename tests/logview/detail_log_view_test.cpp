/*
 * Tests DetailLogView, both the text it builds from a selected line onward and its window drawn
 * alone in the harness with the program's fonts and style. set_detail_log_data turns up to rows
 * lines, starting at selected, into text. Each line can be prefixed with pod, container and
 * timestamp fields, and control bytes are replaced. open_at chooses a line and shows the window;
 * scrolling down to the Loading line raises rows from 100 to 200, Escape hides the window, and
 * reopening resets rows and the scroll position. The window tests find the scroll child by its
 * name and drive the mouse and keys through frames.
 */
#include "logview/detail_log_view.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/style.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::logview {
namespace {

// The line source defaults to a file source, so cases can choose between pod lines and lines that
// have no pod columns.
LogDataPtr make_line(std::string content, std::optional<DateTime> dt = std::nullopt,
                     LineSourcePtr source = file_line_source()) {
    return LogData::create(LogData::Init{std::nullopt, content, random_u64(), std::move(source), {}, dt});
}

LogList numbered(int n) {
    LogList lines;
    for (int i = 0; i < n; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    return lines;
}

std::string numbered_text(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// A fixed UTC time at second 3 with the given nanoseconds, so the cases can show how the fraction
// is printed.
DateTime at(uint32_t nanos) {
    DateTime dt = *DateTime::parse_rfc3339("2024-05-01T12:00:03Z");
    dt.nanos = nanos;
    return dt;
}

TEST(DetailText, PodContainerAndTimestampEachWithTheirBlanks) {
    const auto pod = line_source("web-1", "app");
    // A field that is shown but that the line lacks becomes a single space, so a file line with
    // pod shown gives " hello". Shown fields are joined by single spaces, with two spaces before
    // the content. The fraction is printed at the shortest of millis, micros or nanos that holds
    // it: 250001000 prints .250001, and a whole second prints none. NUL and 0x01 each become the
    // same three-byte sequence, while the tab is kept.
    const struct {
        const char* name;
        bool show_pod, show_container, show_timestamp;
        LogDataPtr line;
        std::string text;
    } cases[] = {
        {"content only", false, false, false, make_line("hello", at(0), pod), "hello\n"},
        {"pod", true, false, false, make_line("hello", at(0), pod), "web-1  hello\n"},
        {"container", false, true, false, make_line("hello", at(0), pod), "app  hello\n"},
        {"pod, container, timestamp", true, true, true, make_line("hello", at(250000000), pod),
         "web-1 app 2024-05-01 12:00:03.250 UTC  hello\n"},
        {"no pod column", true, false, false, make_line("hello"), " hello\n"},
        {"no pod, no container", true, true, false, make_line("hello"), " hello\n"},
        {"timestamp, whole second", false, false, true, make_line("x", at(0)), "2024-05-01 12:00:03 UTC  x\n"},
        {"timestamp, millis", false, false, true, make_line("x", at(250000000)), "2024-05-01 12:00:03.250 UTC  x\n"},
        {"timestamp, micros", false, false, true, make_line("x", at(250001000)), "2024-05-01 12:00:03.250001 UTC  x\n"},
        {"timestamp, nanos", false, false, true, make_line("x", at(250000001)),
         "2024-05-01 12:00:03.250000001 UTC  x\n"},
        {"inherited timestamp", false, false, true, make_line("x"), " x\n"},
        {"control bytes", false, false, false, make_line(std::string("a\0b\x01" "c\td", 7)),
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\td\n"},
    };
    // Each case uses a fresh K8s view with selected set to 0, so only its one line is formatted.
    for (const auto& c : cases) {
        DetailLogView view(LogType::K8s);
        view.show_pod = c.show_pod;
        view.show_container = c.show_container;
        view.show_timestamp = c.show_timestamp;
        view.selected = 0;
        view.set_detail_log_data(LogList{c.line});
        ASSERT_TRUE(view.text) << c.name;
        EXPECT_EQ(*view.text, c.text) << c.name;
    }
}

TEST(DetailText, HoldsAtMostRowsLinesFromTheSelectedOne) {
    const LogList lines = numbered(150);
    DetailLogView view(LogType::File);
    view.set_detail_log_data(lines);
    // Without a selection there is no text at all, not an empty string.
    EXPECT_FALSE(view.text);  // no line chosen yet

    // The text runs from selected to min(selected + rows, size): 10 with 200 rows stops at 150,
    // 149 gives one line, and 150, past the end, gives empty text.
    const struct {
        uint64_t selected;
        uint32_t rows;
        std::string text;
    } cases[] = {
        {10, 100, numbered_text(10, 110)},
        {10, 200, numbered_text(10, 150)},
        {149, 100, numbered_text(149, 150)},
        {150, 100, ""},
    };
    for (const auto& c : cases) {
        view.selected = c.selected;
        view.rows = c.rows;
        view.set_detail_log_data(lines);
        EXPECT_EQ(*view.text, c.text) << c.selected << " " << c.rows;
    }
}

// The window drawn alone over a shown list, with the program's fonts and style.
class DetailWindowTest : public ::testing::Test {
protected:
    // The program's fonts and dark style make the window's layout match the app's.
    void SetUp() override {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
    }
    void frame(DetailLogView& view, const LogList& lines) {
        h_.frame([&](kit::Context& ctx) { view.show_window(ctx, lines); });
    }
    // Wheels the pointer over the middle of the window for a few frames.
    void scroll_down(DetailLogView& view, const LogList& lines) {
        // Reads the placement the view records while drawing, so it needs a frame after open_at.
        const app::util::WndPlacement& p = *view.position;
        h_.mouse_move(p.pos.x + p.size.x * 0.5f, p.pos.y + p.size.y * 0.5f);
        for (int i = 0; i < 6; ++i) {
            // Set again before each of the six frames so that the scroll keeps moving down.
            ImGui::GetIO().MouseWheel = -30.0f;
            frame(view, lines);
        }
    }
    // Presses and releases the left button at (x, y).
    void click(DetailLogView& view, const LogList& lines, float x, float y) {
        // Move, press and release each get their own frame, so the hover, the press and the
        // release are seen in turn.
        h_.mouse_move(x, y);
        frame(view, lines);
        h_.mouse_button(0, true);
        frame(view, lines);
        h_.mouse_button(0, false);
        frame(view, lines);
    }
    static ImGuiWindow* scroll_area() {
        // Matches the scroll child by the /details_scroll part of its name and returns only an
        // active one, so a hidden window's leftover child is not found.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("/details_scroll") != std::string::npos && w->Active) return w;
        return nullptr;
    }

    testing::ImGuiHarness h_;
};

TEST_F(DetailWindowTest, LoadingGrowsTheTextWhenScrolledIntoView) {
    const LogList lines = numbered(150);
    DetailLogView view(LogType::File);
    frame(view, lines);
    // Before open_at the window is not created at all.
    EXPECT_FALSE(testing::find_window("Log Details" + view.id));  // no window before a line is chosen

    view.open_at(h_.ctx, 10, lines);
    for (int i = 0; i < 3; ++i) frame(view, lines);
    EXPECT_EQ(view.rows, 100u);  // "Loading" is below the part in view
    EXPECT_EQ(*view.text, numbered_text(10, 110));

    scroll_down(view, lines);
    EXPECT_EQ(view.rows, 200u);
    EXPECT_EQ(*view.text, numbered_text(10, 150));
    scroll_down(view, lines);
    EXPECT_EQ(view.rows, 200u);  // 140 lines remain: no "Loading" any more
}

TEST_F(DetailWindowTest, NoLoadingForOneOfTheLastHundredLines) {
    const LogList lines = numbered(150);
    DetailLogView view(LogType::File);
    view.open_at(h_.ctx, 50, lines);
    frame(view, lines);
    scroll_down(view, lines);
    EXPECT_EQ(view.rows, 100u);
    EXPECT_EQ(*view.text, numbered_text(50, 150));
}

TEST_F(DetailWindowTest, EscapeHidesItAndANewRowReopensItAtTheTop) {
    const LogList lines = numbered(1000);
    DetailLogView view(LogType::File);
    view.open_at(h_.ctx, 10, lines);
    frame(view, lines);
    scroll_down(view, lines);
    ASSERT_GT(view.rows, 100u);
    ASSERT_TRUE(scroll_area());
    // Scrolled away from the top before hiding, so the reopen checks below show the reset.
    EXPECT_GT(scroll_area()->Scroll.y, 0.0f);

    h_.press(kit::key::Escape);
    frame(view, lines);
    EXPECT_FALSE(view.open);
    // One more frame after the Escape frame, and the scroll child is no longer drawn.
    frame(view, lines);
    EXPECT_FALSE(scroll_area());

    view.open_at(h_.ctx, 500, lines);
    frame(view, lines);
    frame(view, lines);
    EXPECT_TRUE(view.open);
    // Reopening at 500 resets rows to 100, builds the text from that line, and puts the scroll
    // back at the top.
    EXPECT_EQ(view.rows, 100u);
    EXPECT_EQ(*view.text, numbered_text(500, 600));
    ASSERT_TRUE(scroll_area());
    EXPECT_EQ(scroll_area()->Scroll.y, 0.0f);
}

// A NUL in the first line: the field holds every line after it, and selecting all copies them whole.
TEST_F(DetailWindowTest, ANulByteCutsNothingFromTheTextOrTheCopy) {
    // Given a length of 12, so the NUL stays inside the string instead of ending it.
    LogList lines{make_line(std::string("before\0after", 12))};
    for (int i = 1; i < 120; ++i) lines.push_back(make_line("line " + std::to_string(i)));
    DetailLogView view(LogType::File);
    view.open_at(h_.ctx, 0, lines);
    frame(view, lines);
    frame(view, lines);
    ImGuiWindow* area = scroll_area();
    ASSERT_TRUE(area);
    // 30 by 8 pixels inside the area lands on the text field and focuses it before select-all and
    // copy.
    click(view, lines, area->InnerRect.Min.x + 30, area->InnerRect.Min.y + 8);
    h_.press(kit::key::A, kit::kCtrl);
    frame(view, lines);
    h_.press(kit::key::C, kit::kCtrl);
    frame(view, lines);
    const std::string expected = "before\xEF\xBF\xBD" "after\n" + numbered_text(1, 100);
    EXPECT_EQ(*view.text, expected);
    ASSERT_TRUE(ImGui::GetClipboardText());
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
}

TEST_F(DetailWindowTest, CheckBoxesOnlyForPodLogs) {
    const auto pod = line_source("web-1", "app");
    const LogList lines{make_line("hello", at(0), pod)};
    // The distance from the window's content top down to the scroll child, one value per log type.
    float top[2];
    const LogType types[] = {LogType::File, LogType::K8s};
    for (int i = 0; i < 2; ++i) {
        DetailLogView view(types[i]);
        view.open_at(h_.ctx, 0, lines);
        frame(view, lines);
        frame(view, lines);
        ImGuiWindow* window = testing::find_window("Log Details" + view.id);
        ASSERT_TRUE(window && scroll_area());
        top[i] = scroll_area()->Pos.y - window->ContentRegionRect.Min.y;
        if (types[i] == LogType::K8s) {
            // "Show pod" is the first thing in the window.
            click(view, lines, window->ContentRegionRect.Min.x + 8, window->ContentRegionRect.Min.y + 8);
            EXPECT_TRUE(view.show_pod);
            EXPECT_EQ(*view.text, "web-1  hello\n");
        }
        ImGui::SetWindowPos(window, ImVec2(2000, 2000));  // out of the next one's way
    }
    // File logs start the text at the content top; pod logs put the check boxes above it, which
    // pushes the text more than 10 pixels down.
    EXPECT_EQ(top[0], 0.0f);
    EXPECT_GT(top[1], 10.0f);
}

}  // namespace
}  // namespace trelvan::logview
