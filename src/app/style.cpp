/*
 * Builds the program's fonts and its dark and light styles. font_definitions registers the
 * embedded fonts and orders each family's fallbacks, and setup_fonts installs them with the glyphs
 * the program draws itself. Each theme takes the toolkit's base visuals, applies the shared sizes
 * and spacing, then its own colours; weak_text is derived from those colours, so it must come
 * after them.
 */
#include "app/style.hpp"

#include <cmath>

#include "app/color_util.hpp"
#include "app/embedded_assets.hpp"

namespace trelvan::app::style {
namespace {

constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color32{r, g, b, 255};
}
constexpr Color32 kWhite = rgb(255, 255, 255);
constexpr float kIconSize = 14.0f;
// A disabled widget keeps this much of its colours: dimmed, yet its text still reads.
constexpr float kDisabledAlpha = 0.9f;

// Hints and shortcut texts: a step from the text colour towards the window's, no further than keeps them readable
// on every fill they are drawn on (the window, a text edit, an entry under the pointer).
Color32 weak_text(const kit::Visuals& v) {
    const Color32 text = v.widgets.noninteractive.fg_stroke.color;
    // 30% of the way from the text towards the window fill: text 200 on a fill of 26 gives 200 −
    // 174·0.3 = 147.8, rounded to 148.
    auto mix = [](uint8_t a, uint8_t b) { return uint8_t(std::lround(float(a) + (float(b) - float(a)) * 0.3f)); };
    Color32 weak{mix(text.r, v.window_fill.r), mix(text.g, v.window_fill.g), mix(text.b, v.window_fill.b), 255};
    // Each call starts from the previous result, so the colour moves further only against a fill
    // it still falls short of 4.5 on.
    for (Color32 bg : {v.window_fill, v.extreme_bg_color, v.widgets.hovered.weak_bg_fill, v.widgets.hovered.bg_fill})
        weak = color_util::readable_on(bg, weak);
    return weak;
}

}  // namespace

kit::FontDefinitions font_definitions() {
    using kit::FontFamily;
    kit::FontDefinitions defs = kit::FontDefinitions::defaults();
    // Embedded text fonts; the icon and symbol fonts load only the glyph ranges kit returns for
    // private-use and symbol code points.
    defs.font_data[kRegularFont] = kit::FontData{assets::inter_medium(), 0, 1.0f, {0, 0}, nullptr};
    defs.font_data[kMonoFont] = kit::FontData{assets::roboto_mono(), 0, 1.0f, {0, 0}, nullptr};
    defs.font_data[kPhosphor] = kit::FontData{assets::phosphor(), 0, 1.0f, {0, 0}, kit::private_use_glyph_ranges()};
    defs.font_data[kPhosphorFill] =
        kit::FontData{assets::phosphor_fill(), 0, 1.0f, {0, 0}, kit::private_use_glyph_ranges()};
    defs.font_data[kSymbolFont] = kit::FontData{assets::symbola(), 0, 1.0f, {0, 0}, kit::symbol_glyph_ranges()};

    // The symbol fallback belongs with the toolkit's default fonts, right after them.
    auto& prop = defs.families[FontFamily::proportional()];
    // The program's font leads each family, so its glyphs win; proportional code points it lacks
    // fall through the toolkit's defaults, then Symbola, then the regular icons.
    prop.insert(prop.begin(), kRegularFont);
    prop.push_back(kSymbolFont);
    prop.push_back(kPhosphor);
    auto& mono = defs.families[FontFamily::monospace()];
    mono.insert(mono.begin(), kMonoFont);
    mono.push_back(kSymbolFont);
    // The named icon families fall back to the regular text font for code points outside the
    // icons.
    defs.families[FontFamily::named(kPhosphor)] = {kPhosphor, kRegularFont};
    defs.families[FontFamily::named(kPhosphorFill)] = {kPhosphorFill, kRegularFont};
    return defs;
}

// The marks and icons the program draws itself; text of other code points brings its glyphs when first drawn.
const ImWchar kProgramGlyphs[] = {
    0x23FA, 0x23FA, 0x2630, 0x2630, 0x26A0, 0x26A0, 0x26ED, 0x26ED, 0x2713, 0x2718, 0xE03E, 0xE03E, 0xE08E,
    0xE08E, 0xE094, 0xE094, 0xE0AA, 0xE0AA, 0xE0EA, 0xE0EA, 0xE0EC, 0xE0EC, 0xE150, 0xE150, 0xE184, 0xE184,
    0xE1CA, 0xE1CA, 0xE1D8, 0xE1D8, 0xE248, 0xE248, 0xE266, 0xE266, 0xE270, 0xE270, 0xE2CE, 0xE2CE, 0xE30C,
    0xE30C, 0xE310, 0xE310, 0xE3AE, 0xE3AE, 0xE46A, 0xE46A, 0xE4A6, 0xE4AA, 0xE4F6, 0xE4F8, 0xE518, 0xE518,
    0xE6B6, 0xE6B6, 0xE6EE, 0xE6EE, 0xEAE2, 0xEAE2, 0xEC54, 0xEC54, 0,
};

void setup_fonts(kit::Context& ctx) {
    ctx.set_fonts(font_definitions());
    // The table holds pairs of first and last code point ended by 0; these glyphs are added up
    // front rather than on first draw.
    ctx.fonts().add_code_points(kProgramGlyphs);
    // The fill style is rare; it is rasterised on its first use.
    ctx.fonts().want(kit::FontId{kIconSize, kit::FontFamily::named(kPhosphor)});
}

// Shared by both themes: each calls it after taking the toolkit's base visuals and before setting
// its own colours, so a theme's colour wins where both set one.
void apply_common_style(kit::Style& s) {
    using kit::TextStyle;
    s.text_styles[TextStyle::Body].size = 12.0f;
    s.text_styles[TextStyle::Button].size = 12.0f;
    s.text_styles[TextStyle::Monospace] = kit::FontId{13.0f, kit::FontFamily::monospace()};
    s.text_styles[TextStyle::Heading].size = 16.0f;

    s.interaction.selectable_labels = false;
    s.spacing.menu_margin = ImVec2(5, 5);
    kit::Visuals& v = s.visuals;
    v.window_rounding = 4.0f;
    v.menu_rounding = 4.0f;
    v.window_shadow.offset = ImVec2(1, 2);
    v.window_shadow.blur = 10.0f;
    v.popup_shadow.offset = ImVec2(1, 2);
    v.popup_shadow.blur = 4.0f;
    v.window_stroke.width = 0.5f;
    v.text_cursor_width = 1.5f;
    v.widgets.hovered.bg_stroke.width = 0.0f;
    v.selection.bg_fill = rgb(210, 210, 210);
    v.selection.stroke.color = kWhite;
    v.resize_corner_size = 0.0f;
    v.slider_trailing_fill = true;

    kit::ScrollStyle& sc = s.spacing.scroll;
    // Floating bars: 4 px thin inside 12 px of room, the handle at 30% opacity at rest and 70% in
    // use, no track while in use.
    sc.floating = true;
    sc.bar_width = 8.0f;
    sc.handle_min_length = 20.0f;
    sc.floating_width = 4.0f;
    sc.floating_allocated_width = 12.0f;
    sc.background_opacity_interact = 0.0f;
    sc.handle_opacity_dormant = 0.3f;
    sc.handle_opacity_interact = 0.7f;
}

// Near-black fills with light grey text in every widget state.
kit::Style dark_style() {
    kit::Style s;
    s.visuals = kit::Visuals::dark();
    apply_common_style(s);
    kit::Visuals& v = s.visuals;
    kit::Widgets& w = v.widgets;
    for (kit::WidgetVisuals* wv : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open})
        wv->fg_stroke.color = rgb(200, 200, 200);
    w.inactive.weak_bg_fill = rgb(28, 27, 27);
    w.hovered.bg_fill = rgb(71, 71, 71);
    w.hovered.weak_bg_fill = rgb(71, 71, 71);
    w.hovered.bg_stroke = kit::Stroke{0.0f, rgb(90, 90, 90)};
    w.active.bg_stroke = kit::Stroke{1.0f, rgb(90, 90, 90)};
    w.active.weak_bg_fill = rgb(30, 30, 30);
    v.selection.bg_fill = rgb(80, 80, 80);
    v.hyperlink_color = rgb(70, 141, 198);
    v.window_fill = rgb(26, 26, 26);
    v.window_stroke.width = 0.5f;
    v.extreme_bg_color = rgb(28, 27, 27);
    v.panel_fill = rgb(22, 21, 21);
    v.text_cursor_color = kWhite;
    v.collapsing_header_frame = true;
    // Set last: it is derived from window_fill, extreme_bg_color and the hovered fills set above.
    v.weak_text_color = weak_text(v);
    v.disabled_alpha = kDisabledAlpha;
    return s;
}

// Keeps the toolkit's light fills except hover and the extreme background, with dark grey text in
// every widget state.
kit::Style light_style() {
    kit::Style s;
    s.visuals = kit::Visuals::light();
    apply_common_style(s);
    kit::Visuals& v = s.visuals;
    kit::Widgets& w = v.widgets;
    for (kit::WidgetVisuals* wv : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open})
        wv->fg_stroke.color = rgb(41, 41, 41);
    // On the light grey of a selection, text reads dark.
    v.selection.bg_fill = rgb(210, 210, 210);
    v.selection.stroke.color = rgb(41, 41, 41);
    v.hyperlink_color = rgb(0, 71, 128);
    w.hovered.bg_fill = rgb(210, 210, 210);
    w.hovered.weak_bg_fill = rgb(210, 210, 210);
    v.text_cursor_color = rgb(0, 0, 0);
    v.extreme_bg_color = rgb(239, 239, 239);
    // As in the dark style, derived after the fills it checks against.
    v.weak_text_color = weak_text(v);
    v.disabled_alpha = kDisabledAlpha;
    return s;
}

// Both styles are registered so either theme can be picked later; `theme` picks the one in use
// now.
void setup_styles(kit::Context& ctx, kit::Theme theme) {
    ctx.set_style_of(kit::Theme::Dark, dark_style());
    ctx.set_style_of(kit::Theme::Light, light_style());
    ctx.set_theme(theme);
}

// Copies the current selection and recolours it dark blue with white text; the returned scope
// holds it.
kit::SelectionScope set_selection_color(kit::Context& ctx) {
    kit::Selection sel = ctx.selection();
    sel.bg_fill = rgb(0, 71, 128);
    sel.stroke.color = kWhite;
    return kit::SelectionScope(ctx, sel);
}

}  // namespace trelvan::app::style
