/*
 * Supplies the log tabs' behaviour to the tile tree. pane_ui draws each pane's view inside a
 * frame, and tab_ui lays out and draws a custom tab with an elided title, a close button, a hover
 * tooltip of details and a right-click menu. tab_ui never closes anything itself: it records
 * close_tab, close_all or close_others on the behaviour, and the owner reads these after the tree
 * has been drawn.
 */
#include "shell/log_pane_behavior.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "core/base/logging.hpp"
#include "kit/popups.hpp"
#include "kit/text_layout.hpp"
#include "logview/content_pane_behavior.hpp"

namespace trelvan::shell {
namespace {

constexpr char32_t kCloseGlyph = U'\uE4F6';
constexpr Color32 kActiveTab{0, 71, 128, 255};
constexpr Color32 kInactiveText{41, 41, 41, 255};
constexpr Color32 kWhite{255, 255, 255, 255};
// A title wider than this many pixels is cut short and ends in an ellipsis.
constexpr float kMaxTitleWidth = 200.0f;
constexpr float kTooltipWidth = 600.0f;

}  // namespace

// Shortens one UTF-8 character at a time from the end until the prefix plus the ellipsis fits. If
// no prefix fits, the result is the ellipsis alone.
std::string elide(const std::string& text, float max_width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= max_width) return text;
    const char* ellipsis = "\u2026";
    const float ew = ImGui::CalcTextSize(ellipsis).x;
    size_t end = text.size();
    while (end > 0) {
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        if (ImGui::CalcTextSize(text.data(), text.data() + end).x + ew <= max_width) break;
    }
    return text.substr(0, end) + ellipsis;
}

void TabBehavior::pane_ui(kit::Context& ctx, kit::tiles::TileId, LogPane& pane) {
    logview::pane_frame(2.0f, [&] { pane.view->show(ctx, app_ctx); });
}

Color32 TabBehavior::tab_bg_color(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState state) {
    // The active tab is filled blue, and all other tabs have no fill.
    return state.active ? kActiveTab : Color32{0, 0, 0, 0};
}

kit::tiles::SimplificationOptions TabBehavior::simplification_options() {
    kit::tiles::SimplificationOptions o;
    // A pane shows a tab even when it is alone in its container.
    o.all_panes_must_have_tabs = true;
    return o;
}

kit::tiles::TabResponse TabBehavior::tab_ui(kit::Context& ctx, kit::tiles::Tree<LogPane>& tree, const ImRect& bar,
                                            ImGuiID id, kit::tiles::TileId tile, kit::tiles::TabState state) {
    const kit::Visuals& v = ctx.style().visuals;
    ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Button));
    const std::string title = elide(tab_title(tree, tile).text, kMaxTitleWidth);
    const ImVec2 ts = ImGui::CalcTextSize(title.c_str());
    // The close button is a square whose side comes from the text height; for example, a height of
    // 13 gives 10.
    const float s = ts.y / 1.3f;
    const float close_area = 8.0f + s + ctx.style().spacing.item_spacing.x;
    const ImVec2 min = ImGui::GetCursorScreenPos();

    kit::tiles::TabResponse r;
    // The tab is the text width plus 16 px of padding plus the close area, and it reaches down to
    // the bottom of the bar.
    r.rect = ImRect(min, ImVec2(min.x + ts.x + 16.0f + close_area, bar.Max.y));
    const float cy = r.rect.GetCenter().y;
    // The square sits 8 px inside the tab's right edge, centred vertically.
    const ImRect close(ImVec2(r.rect.Max.x - 8.0f - s, cy - s * 0.5f), ImVec2(r.rect.Max.x - 8.0f, cy + s * 0.5f));
    // The button's ID is derived from the tab's ID, so every tab has its own close button.
    const ImGuiID close_id = ImHashStr("close_button", 0, id);

    ImGui::ItemSize(r.rect);
    // The close button claims the pointer before the tab under it.
    bool close_hovered = false, close_held = false, close_clicked = false;
    if (ImGui::ItemAdd(close, close_id))
        close_clicked = ImGui::ButtonBehavior(close, close_id, &close_hovered, &close_held, 0);
    if (close_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::ItemAdd(r.rect, id))
        r.clicked = ImGui::ButtonBehavior(r.rect, id, &r.hovered, &r.held, ImGuiButtonFlags_PressedOnClick);

    // IsWindowHovered stops a tab that is covered by another window from showing a tooltip or a
    // menu.
    const bool pointer_on_tab = ImGui::IsMouseHoveringRect(r.rect.Min, r.rect.Max) && ImGui::IsWindowHovered();
    // The hover text and the menu are windows of their own: a font pushed on the tab bar's window must not be
    // popped inside them.
    ImGui::PopFont();
    // No tooltip is shown while the tab is being dragged.
    if (pointer_on_tab && !state.is_being_dragged) {
        if (LogPane* pane = tree.pane(tile)) {
            if (auto text = pane->view->details(ctx)) kit::layout_tooltip(*text, kTooltipWidth);
        }
    }
    // The menu opens when the right button is released over the tab, and the menu is keyed by the
    // tab's ID.
    if (pointer_on_tab && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(id);
    if (kit::begin_popup(
            id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::Button("Close all")) {
            close_all = true;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::Button("Close others")) {
            close_others = tile;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // The button font is pushed again for drawing the title and the glyph.
    ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Button));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A dragged tab is drawn without a background. The fill is inset by half a pixel on each side.
    if (!state.is_being_dragged) {
        const ImRect fill(ImVec2(r.rect.Min.x + 0.5f, r.rect.Min.y + 0.5f),
                          ImVec2(r.rect.Max.x - 0.5f, r.rect.Max.y - 0.5f));
        dl->AddRectFilled(fill.Min, fill.Max, kit::to_u32(tab_bg_color(v, tile, state)));
    }
    // Text is white on the active tab and in dark mode; otherwise it is dark grey.
    const Color32 fg = state.active || v.dark_mode ? kWhite : kInactiveText;
    const float text_w = r.rect.GetWidth() - close_area;
    // The title is centred in the part of the tab to the left of the close area.
    dl->AddText(ImVec2(r.rect.Min.x + (text_w - ts.x) * 0.5f, cy - ts.y * 0.5f), kit::to_u32(fg), title.c_str());
    // The close glyph shows only on the active tab or when hovered, and it gets a rounded
    // highlight while hovered.
    if (close_hovered || state.active) {
        if (close_hovered)
            dl->AddRectFilled(ImVec2(close.Min.x - 4, close.Min.y - 4), ImVec2(close.Max.x + 4, close.Max.y + 4),
                              kit::to_u32(v.widgets.active.bg_fill), 4.0f);
        const std::string glyph = kit::utf8_of(kCloseGlyph);
        const ImVec2 gs = ImGui::CalcTextSize(glyph.c_str());
        dl->AddText(ImVec2(close.GetCenter().x - gs.x * 0.5f, close.GetCenter().y - gs.y * 0.5f), kit::to_u32(fg),
                    glyph.c_str());
    }
    ImGui::PopFont();

    // The click is only recorded here; the tile is closed by whoever owns this behaviour.
    if (close_clicked) {
        SPDLOG_LOGGER_INFO(logging::get("trelvan::log_pane_behavior"), "Close tab: {}", tile.debug_text());
        close_tab = tile;
    }
    return r;
}

}  // namespace trelvan::shell
