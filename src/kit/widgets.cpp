/*
 * Basic widgets over Dear ImGui that take fonts and colours from the current Context's style.
 * Scope objects push toolkit style state in their constructor and pop the same count in their
 * destructor, so each must enclose exactly the widget call it styles. Several helpers act on the
 * toolkit's last submitted item and so must be called right after the widget they refer to. The
 * text cursor and the scroll bar handle read the toolkit's internal state so that what is drawn
 * here matches where the toolkit itself places them.
 */
#include "kit/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kit/input.hpp"

namespace trelvan::kit {
namespace {

// Pushes the text's font and colour for the length of one widget.
class TextScope {
public:
    // An explicit font wins over a text style, and the text's own colour wins over the fallback;
    // each push is recorded so the destructor pops only what was pushed.
    TextScope(Context& ctx, const RichText& t, std::optional<Color32> fallback_color = std::nullopt) {
        ImFont* font = nullptr;
        if (t.font)
            font = ctx.font(*t.font);
        else if (t.text_style)
            font = ctx.text_style_font(*t.text_style);
        if (font) {
            ImGui::PushFont(font);
            pushed_font_ = true;
        }
        if (auto c = t.color ? t.color : fallback_color) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*c));
            pushed_color_ = true;
        }
    }
    // Pops in the reverse order of the pushes.
    ~TextScope() {
        if (pushed_color_) ImGui::PopStyleColor();
        if (pushed_font_) ImGui::PopFont();
    }

private:
    bool pushed_font_ = false;
    bool pushed_color_ = false;
};

}  // namespace

// Hovered and pressed take the same fill, so a selected row keeps one look while the pointer is on
// it; nothing is pushed when not selected.
SelectedHoverScope::SelectedHoverScope(Context& ctx, bool selected) : pushed_(selected) {
    if (!pushed_) return;
    const ImVec4 fill = to_vec4(hovered_selection_fill(ctx.selection(), ctx.style().visuals.dark_mode));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, fill);
}

SelectedHoverScope::~SelectedHoverScope() {
    if (pushed_) ImGui::PopStyleColor(2);
}

// Standard UTF-8 encoding: U+00E9 gives 0xC0|3 then 0x80|0x29, that is 0xC3 0xA9; code points from
// 0x110000 up give an empty string.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

float text_width(Context& ctx, const RichText& text) {
    // Measured with the text's own font pushed, so it matches what label draws.
    TextScope scope(ctx, text);
    return ImGui::CalcTextSize(text.text.c_str(), text.text.c_str() + text.text.size()).x;
}

float button_width(Context& ctx, const RichText& text) {
    // The label plus the frame padding on both sides, which is how wide the toolkit makes a
    // button.
    return text_width(ctx, text) + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// The right edge is fixed once, from the content region when the row is created.
WrapRow::WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

float WrapRow::next(float width) {
    // With right_ at 400, the last item ending at 300 and spacing 8, a width of 80 reaches 388 and
    // stays on the line, while a width of 100 reaches 408 and wraps.
    if (started_ && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right_) ImGui::SameLine();
    started_ = true;
    // Returns the room left between the cursor and the right edge.
    return right_ - ImGui::GetCursorScreenPos().x;
}

void label(Context& ctx, const RichText& text) {
    TextScope scope(ctx, text);
    ImGui::TextUnformatted(text.text.c_str(), text.text.c_str() + text.text.size());
}

bool button(Context& ctx, const RichText& text, const char* hover_text) {
    bool clicked;
    {
        // Text without its own colour takes the hovered look's while the pointer is over the button.
        std::optional<Color32> hovered;
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImVec2 end(pos.x + button_width(ctx, text), pos.y + ImGui::GetFrameHeight());
        // The colour must be pushed before the button is submitted, so hovering is tested on the
        // rectangle the button will take.
        if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(pos, end)) hovered = ctx.hovered().fg_stroke.color;
        TextScope scope(ctx, text, hovered);
        clicked = ImGui::Button(text.text.c_str());
    }
    // The style scope has closed by now, while the button is still the last item for the hover
    // text.
    if (hover_text) kit::hover_text(hover_text);
    return clicked;
}

bool selectable(Context& ctx, const RichText& text, bool selected, const char* hover_text) {
    std::optional<Color32> color;
    // A selected text takes the selection stroke colour unless it carries its own.
    if (selected) color = ctx.selection().stroke.color;
    bool clicked;
    {
        SelectedHoverScope hover(ctx, selected);
        TextScope scope(ctx, text, color);
        // Sized to the text so the selectable does not span the whole row.
        const ImVec2 size = ImGui::CalcTextSize(text.text.c_str(), text.text.c_str() + text.text.size());
        // Clicking it inside a popup leaves the popup open.
        clicked = ImGui::Selectable(text.text.c_str(), selected, ImGuiSelectableFlags_DontClosePopups, size);
    }
    if (hover_text) kit::hover_text(hover_text);
    return clicked;
}

bool toggle(Context& ctx, bool& on, const RichText& text, const char* hover_text) {
    // The flag flips only on a click.
    if (!selectable(ctx, text, on, hover_text)) return false;
    on = !on;
    return true;
}

bool checkbox(const char* label, bool* on) {
    const Context* ctx = Context::current();
    // Without a context it is the toolkit's own checkbox, unstyled.
    if (!ctx) return ImGui::Checkbox(label, on);
    const EditFrameScope outline;
    const Widgets& w = ctx->style().visuals.widgets;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(w.inactive.bg_fill));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_vec4(w.hovered.bg_fill));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, to_vec4(w.active.bg_fill));
    const bool changed = ImGui::Checkbox(label, on);
    ImGui::PopStyleColor(3);
    return changed;
}

EditFrameScope::EditFrameScope() {
    const Context* ctx = Context::current();
    // Without a context the outline is 1 point wide with a default colour.
    const Stroke outline = ctx ? ctx->style().visuals.widgets.noninteractive.bg_stroke : Stroke{1.0f, {}};
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, outline.width);
    // A multi-line edit is a child window, which a border would otherwise give the window margin.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(outline.color));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
}

EditFrameScope::~EditFrameScope() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

TextEditResponse text_edit(const char* id, std::string& text, const char* hint, float width, const char* hover_text) {
    // Zero keeps the toolkit's width, a negative width reaches the right edge, and a positive one
    // is taken as given.
    if (width != 0.0f) ImGui::SetNextItemWidth(width < 0.0f ? -FLT_MIN : width);
    {
        const EditFrameScope frame;
        ImGui::InputTextWithHint(id, hint ? hint : "", &text);
    }
    // Called while the edit is still the last item, which text_cursor relies on.
    text_cursor();
    TextEditResponse r;
    r.gained_focus = ImGui::IsItemActivated();
    r.lost_focus = ImGui::IsItemDeactivated();
    r.enter_pressed = ImGui::IsKeyPressed(key::Enter) || ImGui::IsKeyPressed(key::KpEnter);
    if (hover_text) kit::hover_text(hover_text);
    return r;
}

void text_cursor() {
    const Context* ctx = Context::current();
    if (!ctx) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiInputTextState* state = &g.InputTextState;
    const ImGuiID id = g.LastItemData.ID;
    // Only the focused edit just submitted gets a cursor.
    if (id == 0 || g.ActiveId != id || state->ID != id) return;
    // Follows the toolkit's blink: at an animation time of 1.0 the cursor is hidden, and at 1.3
    // (0.1 into the next cycle) it is shown.
    const bool visible = !g.IO.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                         ImFmod(state->CursorAnim, 1.20f) <= 0.80f;
    if (!visible) return;
    const int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
    // At most 4 UTF-8 bytes per character, plus a terminator, hold the text before the cursor.
    std::string before(size_t(cursor) * 4 + 1, '\0');
    const int n = ImTextStrToUtf8(before.data(), int(before.size()), state->TextW.Data, state->TextW.Data + cursor);
    const ImRect frame = g.LastItemData.Rect;
    const ImVec2 pad = g.Style.FramePadding;
    // Frame left plus padding plus the width of the text before the cursor, minus the edit's
    // horizontal scroll, floored so the half-point offset below lands on a pixel centre.
    const float x = std::floor(frame.Min.x + pad.x +
                               g.Font->CalcTextSizeA(g.FontSize, FLT_MAX, 0.0f, before.data(), before.data() + n).x -
                               state->ScrollX);
    const float y = std::floor(frame.Min.y + pad.y + g.FontSize);
    // A cursor scrolled outside the frame is not drawn.
    if (x < frame.Min.x || x > frame.Max.x) return;
    const Visuals& v = ctx->style().visuals;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x + 0.5f, y - g.FontSize + 0.5f), ImVec2(x + 0.5f, y - 1.5f),
                                        to_u32(v.text_cursor_color), v.text_cursor_width);
}

void slider_rail(Context& ctx, const ImRect& frame, float handle_x, bool hovered) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg),
                      style.FrameRounding);
    if (!ctx.style().visuals.slider_trailing_fill) return;
    // The trailing fill ends at the handle, kept inside the frame and rounded on the left only.
    const float x = std::clamp(handle_x, frame.Min.x, frame.Max.x);
    dl->AddRectFilled(frame.Min, ImVec2(x, frame.Max.y), ImGui::GetColorU32(to_vec4(ctx.selection().bg_fill)),
                      style.FrameRounding, ImDrawFlags_RoundCornersLeft);
}

void scroll_bar(Context& ctx, const ImRect& area, ImGuiID id, ImS64* top, ImS64 visible, ImS64 total) {
    // The toolkit's bar gives the dragging and clicking; the handle is drawn here.
    for (ImGuiCol c : {ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered,
                       ImGuiCol_ScrollbarGrabActive})
        ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
    // With every colour transparent the toolkit handles dragging and clicking but draws nothing
    // visible.
    ImGui::ScrollbarEx(area, id, ImGuiAxis_Y, top, visible, total, ImDrawFlags_RoundCornersAll);
    ImGui::PopStyleColor(4);

    const ScrollStyle& sc = ctx.style().spacing.scroll;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool dragged = g.ActiveId == id;
    const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(area.Min, area.Max);
    // A floating bar stays thin until hovered or dragged, and is never wider than its area.
    const float width = std::min(sc.floating && !dragged && !hovered ? sc.floating_width : sc.bar_width,
                                 area.GetWidth());
    // The handle's place as the toolkit works it out, so it stays under the pointer while dragged.
    const float inset = std::clamp(std::floor((area.GetHeight() - 2.0f) * 0.5f), 0.0f, 3.0f);
    const float track_top = area.Min.y + inset, track = area.GetHeight() - 2.0f * inset;
    // A 194-point track showing 50 of 200 rows gives a 48.5-point handle, at least GrabMinSize;
    // when total is below visible the handle fills the track.
    const float length = std::clamp(track * float(visible) / float(std::max(total, visible)), g.Style.GrabMinSize, track);
    // With top at 75 of a 150-row range the ratio is 0.5, which puts the handle halfway down the
    // free part of the track.
    const float ratio = total > visible ? std::clamp(float(*top) / float(total - visible), 0.0f, 1.0f) : 0.0f;
    const float y = track_top + ratio * (track - length);
    const float cx = area.GetCenter().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The colours were popped above, so this is the style's real background.
    dl->AddRectFilled(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_ScrollbarBg));
    const ImGuiCol handle = dragged ? ImGuiCol_ScrollbarGrabActive
                                    : hovered ? ImGuiCol_ScrollbarGrabHovered : ImGuiCol_ScrollbarGrab;
    // Rounding by half the width draws a pill.
    dl->AddRectFilled(ImVec2(cx - width * 0.5f, y), ImVec2(cx + width * 0.5f, y + length), ImGui::GetColorU32(handle),
                      width * 0.5f);
}

void clear_focused_text_edit(std::string& text) {
    text.clear();
    // While it has the focus the edit works on its own copy of the text.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
        // Must follow the edit as the last item; the edit's own buffers and its starting text are
        // emptied too, so it shows nothing on the next frame.
        state->ClearText();
        state->ClearSelection();
        state->InitialTextA.resize(1);
        state->InitialTextA[0] = 0;
    }
}

void replace_focused_text_edit(const std::string& text) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    // Does nothing when the last item has no edit state.
    if (!state) return;
    state->TextW.resize(int(text.size()) + 1);
    // Both the wide and the UTF-8 buffers are rewritten, then the cursor is clamped into the new
    // length.
    state->CurLenW = ImTextStrFromUtf8(state->TextW.Data, state->TextW.Size, text.c_str(), nullptr);
    state->TextA.resize(int(text.size()) + 1);
    std::memcpy(state->TextA.Data, text.c_str(), text.size() + 1);
    state->CurLenA = int(text.size());
    state->TextAIsValid = true;
    state->CursorClamp();
}

bool color_edit(const char* id, Color32& color) {
    float c[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
    if (!ImGui::ColorEdit4(id, c, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
    // Rounds to the nearest byte: 0.5 becomes 128.
    auto channel = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const Color32 edited{channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])};
    // A change that rounds back to the same bytes is not reported.
    if (edited == color) return false;
    color = edited;
    return true;
}

void menu_button(Context& ctx, const RichText& text, const char* hover_text, const std::function<void()>& contents) {
    // The popup id comes from the text, so two menu buttons with the same text share one popup.
    const std::string popup = "##menu_" + text.text;
    if (button(ctx, text, hover_text)) ImGui::OpenPopup(popup.c_str());
    if (ImGui::IsPopupOpen(popup.c_str()))
        ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
    if (begin_popup(popup.c_str())) {
        contents();
        // EndPopup is called only when begin_popup returned true.
        ImGui::EndPopup();
    }
}

}  // namespace trelvan::kit
