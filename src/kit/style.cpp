/*
 * Builds the dark and light palettes, works out colours derived from them, and turns a `Style`
 * into the toolkit's own style. `to_imgui` starts from the toolkit's dark or light preset, so any
 * colour it does not set keeps the preset's value. It then maps each toolkit colour and size onto
 * a field of `Visuals`, `Widgets` or `Spacing`. `hover_outline_color` is used there for the
 * hovered separator; `hovered_selection_fill` only depends on a `Selection` and the mode.
 */
#include "kit/style.hpp"

#include <algorithm>
#include <cmath>

namespace trelvan::kit {
namespace {

// Always opaque.
constexpr Color32 gray(uint8_t v) {
    return Color32{v, v, v, 255};
}

// The alpha is replaced, not multiplied with the colour's own.
ImVec4 with_alpha(Color32 c, float alpha) {
    ImVec4 v = to_vec4(c);
    v.w = alpha;
    return v;
}

}  // namespace

// `t` is the stroke's share: width 0.5 with an opaque colour gives t = 0.5, halfway from the
// separator to the stroke colour. A width of 1 or more gives the stroke colour itself. A width of
// 0, or a transparent colour, leaves the separator as it is. The alpha moves towards 1, not
// towards the stroke's alpha.
ImVec4 hover_outline_color(ImVec4 separator, const Stroke& stroke) {
    const ImVec4 c = to_vec4(stroke.color);
    const float t = std::clamp(stroke.width, 0.0f, 1.0f) * c.w;
    return ImVec4(separator.x + (c.x - separator.x) * t, separator.y + (c.y - separator.y) * t,
                  separator.z + (c.z - separator.z) * t, separator.w + (1.0f - separator.w) * t);
}

Color32 hovered_selection_fill(const Selection& s, bool dark_mode) {
    constexpr float kStep = 0.15f;
    const float to = dark_mode ? 255.0f : 0.0f;
    // With the dark selection fill (0, 92, 128) the result is (38, 116, 147): 92 + 163 × 0.15 =
    // 116.45, rounded to 116. The alpha is kept.
    auto mix = [&](uint8_t c) { return uint8_t(std::lround(float(c) + (to - float(c)) * kStep)); };
    return Color32{mix(s.bg_fill.r), mix(s.bg_fill.g), mix(s.bg_fill.b), s.bg_fill.a};
}

std::map<TextStyle, FontId> Style::default_text_styles() {
    return {
        {TextStyle::Small, FontId{9.0f, FontFamily::proportional()}},
        {TextStyle::Body, FontId{12.5f, FontFamily::proportional()}},
        {TextStyle::Monospace, FontId{12.0f, FontFamily::monospace()}},
        {TextStyle::Button, FontId{12.5f, FontFamily::proportional()}},
        {TextStyle::Heading, FontId{18.0f, FontFamily::proportional()}},
    };
}

// Fields set in neither palette, such as the shadows, keep the defaults declared in `Visuals`.
Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    // Each brace list fills `WidgetVisuals` in order: bg_fill, weak_bg_fill, bg_stroke as {width,
    // colour}, fg_stroke, rounding.
    v.widgets.noninteractive = {gray(27), gray(27), {1.0f, gray(60)}, {1.0f, gray(140)}, 2.0f};
    // A zero-width outline, which `to_imgui` turns into frames drawn without a border.
    v.widgets.inactive = {gray(60), gray(60), {0.0f, gray(0)}, {1.0f, gray(180)}, 2.0f};
    v.widgets.hovered = {gray(70), gray(70), {1.0f, gray(150)}, {1.5f, gray(240)}, 3.0f};
    v.widgets.active = {gray(55), gray(55), {1.0f, gray(255)}, {2.0f, gray(255)}, 2.0f};
    // Only `open` has a button fill that differs from its frame fill.
    v.widgets.open = {gray(27), gray(45), {1.0f, gray(60)}, {1.0f, gray(210)}, 2.0f};
    v.selection = {Color32{0, 92, 128, 255}, {1.0f, Color32{192, 222, 255, 255}}};
    v.hyperlink_color = Color32{90, 170, 255, 255};
    v.weak_text_color = gray(128);
    v.faint_bg_color = gray(5);
    v.extreme_bg_color = gray(10);
    v.code_bg_color = gray(64);
    v.warn_fg_color = Color32{255, 143, 0, 255};
    v.error_fg_color = Color32{255, 0, 0, 255};
    v.window_fill = gray(27);
    v.window_stroke = {1.0f, gray(60)};
    v.panel_fill = gray(27);
    v.text_cursor_color = Color32{192, 222, 255, 255};
    return v;
}

// Unlike dark mode, light mode sets both shadows to a fainter colour.
Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    v.widgets.noninteractive = {gray(248), gray(248), {1.0f, gray(190)}, {1.0f, gray(80)}, 2.0f};
    v.widgets.inactive = {gray(230), gray(230), {0.0f, gray(0)}, {1.0f, gray(60)}, 2.0f};
    v.widgets.hovered = {gray(220), gray(220), {1.0f, gray(105)}, {1.5f, gray(0)}, 3.0f};
    v.widgets.active = {gray(165), gray(165), {1.0f, gray(0)}, {2.0f, gray(0)}, 2.0f};
    v.widgets.open = {gray(220), gray(220), {1.0f, gray(160)}, {1.0f, gray(0)}, 2.0f};
    v.selection = {Color32{144, 209, 255, 255}, {1.0f, Color32{0, 83, 125, 255}}};
    v.hyperlink_color = Color32{0, 155, 255, 255};
    v.weak_text_color = gray(153);
    v.faint_bg_color = gray(245);
    v.extreme_bg_color = gray(255);
    v.code_bg_color = gray(230);
    v.warn_fg_color = Color32{255, 100, 0, 255};
    v.error_fg_color = Color32{255, 0, 0, 255};
    v.window_fill = gray(248);
    v.window_stroke = {1.0f, gray(190)};
    v.panel_fill = gray(248);
    v.popup_shadow.color = Color32{0, 0, 0, 25};
    v.window_shadow.color = Color32{0, 0, 0, 25};
    v.text_cursor_color = Color32{0, 83, 125, 255};
    return v;
}

ImGuiStyle Style::to_imgui() const {
    ImGuiStyle s;
    if (visuals.dark_mode)
        ImGui::StyleColorsDark(&s);
    else
        ImGui::StyleColorsLight(&s);
    const Visuals& v = visuals;
    const Widgets& w = v.widgets;
    // Indexed by the toolkit's colour enum; each entry is an RGBA vector in 0..1.
    ImVec4* c = s.Colors;

    // Plain text takes the colour of an inactive widget's text.
    c[ImGuiCol_Text] = to_vec4(w.inactive.fg_stroke.color);
    c[ImGuiCol_TextDisabled] = to_vec4(v.weak_text_color);
    s.DisabledAlpha = v.disabled_alpha;
    c[ImGuiCol_WindowBg] = to_vec4(v.window_fill);
    c[ImGuiCol_PopupBg] = to_vec4(v.window_fill);
    // Transparent, so a child region shows its parent's fill.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_MenuBarBg] = to_vec4(v.panel_fill);
    c[ImGuiCol_Border] = to_vec4(v.window_stroke.color);
    c[ImGuiCol_Button] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_vec4(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_vec4(w.active.weak_bg_fill);
    c[ImGuiCol_FrameBg] = to_vec4(v.extreme_bg_color);
    c[ImGuiCol_FrameBgHovered] = to_vec4(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_vec4(w.active.bg_fill);
    // Selected rows use the selection fill, but hovering and pressing them reuse the button fills.
    c[ImGuiCol_Header] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = to_vec4(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_vec4(w.active.weak_bg_fill);
    c[ImGuiCol_TextSelectedBg] = to_vec4(v.selection.bg_fill);
    c[ImGuiCol_CheckMark] = to_vec4(w.active.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = to_vec4(w.hovered.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = to_vec4(w.active.fg_stroke.color);
    c[ImGuiCol_Tab] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = to_vec4(w.hovered.weak_bg_fill);
    // The active tab takes the window fill, so it blends into the content below it.
    c[ImGuiCol_TabActive] = to_vec4(v.window_fill);
    c[ImGuiCol_TabUnfocused] = to_vec4(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = to_vec4(v.window_fill);
    c[ImGuiCol_TitleBg] = to_vec4(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = to_vec4(v.panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = to_vec4(v.panel_fill);
    c[ImGuiCol_Separator] = to_vec4(w.noninteractive.bg_stroke.color);
    // Must come after the plain separator colour, which it reads back from `c`.
    c[ImGuiCol_SeparatorHovered] = hover_outline_color(c[ImGuiCol_Separator], w.hovered.bg_stroke);
    c[ImGuiCol_SeparatorActive] = to_vec4(w.active.bg_stroke.color);
    c[ImGuiCol_TableHeaderBg] = to_vec4(v.faint_bg_color);
    c[ImGuiCol_TableRowBgAlt] = to_vec4(v.faint_bg_color);

    const ScrollStyle& sc = spacing.scroll;
    const Color32 handle = w.inactive.fg_stroke.color;
    // The toolkit has no fade between an idle and an active bar, so the dormant opacities go to
    // the idle colours and the interact opacity goes to hover and drag. With the default dormant
    // opacity of 0, the grab is invisible until the pointer is over it.
    c[ImGuiCol_ScrollbarBg] = with_alpha(v.extreme_bg_color, sc.background_opacity_dormant);
    c[ImGuiCol_ScrollbarGrab] = with_alpha(handle, sc.handle_opacity_dormant);
    c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(handle, sc.handle_opacity_interact);
    c[ImGuiCol_ScrollbarGrabActive] = with_alpha(handle, sc.handle_opacity_interact);
    // Zero alpha hides the resize grips; a positive size keeps the preset's grip colours.
    if (v.resize_corner_size <= 0.0f) {
        c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
        c[ImGuiCol_ResizeGripHovered] = ImVec4(0, 0, 0, 0);
        c[ImGuiCol_ResizeGripActive] = ImVec4(0, 0, 0, 0);
    }

    s.WindowRounding = v.window_rounding;
    s.PopupRounding = v.menu_rounding;
    s.ChildRounding = 0.0f;
    // The toolkit has one rounding for all frames and grabs, taken from the inactive state.
    s.FrameRounding = w.inactive.rounding;
    s.GrabRounding = w.inactive.rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    // With the palettes' inactive stroke width of 0, frames get no border.
    s.FrameBorderSize = w.inactive.bg_stroke.width;
    s.WindowPadding = spacing.window_margin;
    s.ItemSpacing = spacing.item_spacing;
    s.FramePadding = spacing.button_padding;
    s.IndentSpacing = spacing.indent;
    // The toolkit's bars are never floating: they take the space a floating bar is given and fill it.
    s.ScrollbarSize = sc.floating ? std::max(sc.bar_width, sc.floating_allocated_width) : sc.bar_width;
    s.GrabMinSize = sc.handle_min_length;
    return s;
}

}  // namespace trelvan::kit
