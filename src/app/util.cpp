/*
 * Helpers for laying out views: text sizes and colours read from the context's style, default
 * window placements, and widgets drawn directly through ImGui (a stepped spinner, centred text, a
 * centred failure message). Except for the window-centring overloads, they read ImGui's current
 * window and cursor, so they must run while a window is being built. The placement functions only
 * compute a size and position for the caller to apply.
 */
#include "app/util.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/style.hpp"

namespace trelvan::app::util {

float get_body_font_size(const kit::Context& ctx) {
    const auto& styles = ctx.style().text_styles;
    auto it = styles.find(kit::TextStyle::Body);
    return it == styles.end() ? 14.0f : it->second.size;
}

Color32 text_color(const kit::Context& ctx) {
    return ctx.style().visuals.widgets.noninteractive.fg_stroke.color;
}

float get_row_height(const kit::Context& ctx) {
    // Rows are 1.4 times the body text size, so a 14-point body gives rows of 19.6.
    return get_body_font_size(ctx) * 1.4f;
}

WndPlacement get_wnd_center_pos(const ImRect& screen, float w, float h) {
    // Half the size is taken off the screen's centre: a 400 x 200 window on a (0,0)-(1000,800)
    // screen gets its top left at (300,300).
    return {ImVec2(w, h),
            ImVec2((screen.Min.x + screen.Max.x) * 0.5f - w * 0.5f, (screen.Min.y + screen.Max.y) * 0.5f - h * 0.5f)};
}

WndPlacement get_wnd_center_pos(const kit::Context&, float w, float h) {
    // The context is not read; the main viewport's rectangle serves as the screen.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // A window larger than the main window (a large zoom) starts at its top left corner, not past it.
    return get_wnd_center_pos(ImRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)),
                              std::min(w, vp->Size.x), std::min(h, vp->Size.y));
}

kit::RichText icon(char32_t glyph) {
    kit::RichText t(kit::utf8_of(glyph));
    // The size stays at 14 and does not follow the Body text size.
    t.font = kit::FontId{14.0f, kit::FontFamily::named(style::kPhosphor)};
    return t;
}

WndPlacement get_wnd_bottom_right_pos(const ImRect& available) {
    constexpr float w = 900.0f, h = 400.0f;
    // With an available rectangle ending at (1920,1080), the window's top left is (1010,640).
    return {ImVec2(w, h), ImVec2(available.Max.x - w - 10.0f, available.Max.y - h - 40.0f)};
}

WndPlacement get_wnd_bottom_right_pos() {
    return get_wnd_bottom_right_pos(available_rect());
}

ImRect available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    return ImRect(min, ImVec2(min.x + avail.x, min.y + avail.y));
}

bool ui_contains_pointer() {
    const ImRect r = available_rect();
    // Child windows count as the current window, and holding or dragging an item does not cancel
    // the hover. The rectangle test is also clipped to the current clip rectangle.
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(r.Min, r.Max, true);
}

void spinner(kit::Context& ctx) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float r = 10.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // At least a diameter of height is assumed, so the ring is drawn whole even when little space
    // is left.
    const ImVec2 c(start.x + avail.x * 0.5f, start.y + std::max(avail.y, 2 * r) * 0.5f);
    // The arc turns in steps of an eighth, three a second: a whole window is redrawn for each, so a log that stays
    // empty costs few frames. The next frame is asked for at the next step, so each frame shows one.
    constexpr double kStepSeconds = 1.0 / 3.0;
    const double now = ImGui::GetTime();
    // The time is floored to whole steps, so the start angle moves by pi/4 per step. At 10.5
    // seconds the step is 31 and the arc starts at 31 × pi/4.
    const float t = float(std::floor(now / kStepSeconds)) * (2.0f * IM_PI / 8.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, t, t + 4.5f, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // Reserves the space the ring was drawn in, so later items are laid out below it.
    ImGui::Dummy(ImVec2(std::max(avail.x, 2 * r), std::max(avail.y, 2 * r)));
    // At 10.5 seconds, about 0.167 s of the current step remains, so the next frame is requested
    // that far ahead.
    const double to_next_step = kStepSeconds - std::fmod(now, kStepSeconds);
    ctx.request_animation_frame(
        std::chrono::duration_cast<kit::Clock::duration>(std::chrono::duration<double>(to_next_step)));
}

void centred_text(const char* text) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const ImVec2 start = ImGui::GetCursorPos();
    // Text wider or taller than the space starts at the cursor, not to the left of it or above it.
    ImGui::SetCursorPos(
        ImVec2(start.x + std::max(0.0f, (avail.x - ts.x) * 0.5f), start.y + std::max(0.0f, (avail.y - ts.y) * 0.5f)));
    ImGui::TextUnformatted(text);
}

void centred_failure(const char* what, std::string_view reason) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 start = ImGui::GetCursorPos();
    const float width = std::max(avail.x, 1.0f);
    ImFont* font = ImGui::GetFont();
    // Wrap positions are computed from the font's base metrics, so this ratio scales them to the
    // size in use.
    const float scale = ImGui::GetFontSize() / font->FontSize;
    std::vector<std::string_view> lines{what};
    for (const char *s = reason.data(), *end = reason.data() + reason.size(); s < end;) {
        const char* line_end = std::find(s, end, '\n');
        // Empty lines in the reason, such as those from doubled newlines, are dropped.
        if (line_end == s) {
            ++s;
            continue;
        }
        const char* wrap = font->CalcWordWrapPositionA(scale, s, line_end, width);
        if (wrap == s) {  // a glyph wider than the region still takes a line of its own
            unsigned int c = 0;
            wrap += std::max(1, ImTextCharFromUtf8(&c, s, line_end));
        }
        std::string_view line(s, size_t(wrap - s));
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        lines.push_back(line);
        s = wrap;
        while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    const float line_height = ImGui::GetTextLineHeightWithSpacing();
    // The block is centred as a whole: three lines of 20 in a 200-point-high region start 70 below
    // the cursor.
    float y = start.y + std::max(0.0f, (avail.y - line_height * float(lines.size())) * 0.5f);
    for (std::string_view line : lines) {
        const float w = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (avail.x - w) * 0.5f), y));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        y += line_height;
    }
}

}  // namespace trelvan::app::util
