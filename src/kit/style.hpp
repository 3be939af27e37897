#pragma once

#include <map>

#include <imgui.h>

#include "core/base/color.hpp"
#include "kit/fonts.hpp"

namespace trelvan::kit {

struct Stroke {
    float width = 1.0f;
    Color32 color;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Shadow {
    ImVec2 offset{6, 10};
    float blur = 16.0f;
    float spread = 0.0f;
    Color32 color{0, 0, 0, 96};
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill;       // background of frames, check boxes, slider rails
    Color32 weak_bg_fill;  // background of buttons
    Stroke bg_stroke;      // outline
    Stroke fg_stroke;      // text and icon colour
    float rounding = 2.0f;
};

struct Widgets {
    WidgetVisuals noninteractive, inactive, hovered, active, open;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;  // the colour of selected text
};

// The fill of a selected item under the pointer: the selection's a step lighter in dark mode, darker in light
// mode, so its text keeps its contrast while the pointer still shows.
Color32 hovered_selection_fill(const Selection& s, bool dark_mode);

struct ScrollStyle {
    bool floating = true;
    float bar_width = 10.0f;
    float handle_min_length = 12.0f;
    float floating_width = 2.0f;            // thin width while not hovered
    float floating_allocated_width = 0.0f;  // space reserved for the bar
    float background_opacity_dormant = 0.0f;
    float background_opacity_interact = 0.2f;
    float handle_opacity_dormant = 0.0f;
    float handle_opacity_interact = 0.8f;
};

struct Visuals {
    bool dark_mode = true;
    bool striped = false;  // tables shade every other row
    Widgets widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 weak_text_color;   // hints, shortcuts beside menu entries, secondary notes
    float disabled_alpha = 0.6f;  // how much of its colours a disabled widget keeps
    Color32 faint_bg_color;
    Color32 extreme_bg_color;  // text edits and other sunken areas
    Color32 code_bg_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;
    float window_rounding = 6.0f;
    Shadow window_shadow;
    Color32 window_fill;
    Stroke window_stroke;
    float menu_rounding = 6.0f;
    Color32 panel_fill;
    Shadow popup_shadow{{6, 10}, 8.0f, 0.0f, {0, 0, 0, 96}};
    float resize_corner_size = 12.0f;
    float text_cursor_width = 2.0f;
    Color32 text_cursor_color;
    bool collapsing_header_frame = false;
    bool slider_trailing_fill = false;

    static Visuals dark();
    static Visuals light();
};

struct Spacing {
    ImVec2 item_spacing{8, 3};
    ImVec2 window_margin{6, 6};
    ImVec2 button_padding{4, 1};
    ImVec2 menu_margin{6, 6};
    float indent = 18.0f;
    ScrollStyle scroll;
};

struct Interaction {
    bool selectable_labels = true;
};

// A complete look: text styles, spacing and visuals. The toolkit draws with `to_imgui()` of the active one.
struct Style {
    std::map<TextStyle, FontId> text_styles = default_text_styles();
    Spacing spacing;
    Interaction interaction;
    Visuals visuals = Visuals::dark();

    static std::map<TextStyle, FontId> default_text_styles();
    ImGuiStyle to_imgui() const;
};

enum class Theme { Dark, Light };

inline ImVec4 to_vec4(Color32 c) {
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}
inline Color32 from_vec4(ImVec4 v) {
    auto byte = [](float f) { return uint8_t(f <= 0.0f ? 0 : f >= 1.0f ? 255 : int(f * 255.0f + 0.5f)); };
    return Color32{byte(v.x), byte(v.y), byte(v.z), byte(v.w)};
}
inline ImU32 to_u32(Color32 c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// The toolkit draws a hovered separator one pixel wide: an outline of `stroke.width` below one pixel shows as that
// share of its colour over the plain separator, as an antialiased hairline would.
ImVec4 hover_outline_color(ImVec4 separator, const Stroke& stroke);

}  // namespace trelvan::kit
