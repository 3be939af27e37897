#pragma once

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/context.hpp"
#include "kit/widgets.hpp"

// Sizes, icons, window placement and pointer tests shared by every view.
namespace trelvan::app::util {

// A window's default size and top-left position.
struct WndPlacement {
    ImVec2 size;
    ImVec2 pos;
};

// The Body text size of the current style; 14 when the style has none.
float get_body_font_size(const kit::Context& ctx);
float get_row_height(const kit::Context& ctx);
// The theme's normal text colour (that of non-interactive widgets).
Color32 text_color(const kit::Context& ctx);

// A w x h window centred in `screen` (the program window's drawing area by default).
WndPlacement get_wnd_center_pos(const ImRect& screen, float w, float h);
WndPlacement get_wnd_center_pos(const kit::Context& ctx, float w, float h);

// The glyph as text of the icon family at size 14.
kit::RichText icon(char32_t glyph);

// A 900 x 400 window whose bottom-right corner sits 10 points left of and 40 above that of `available`
// (the current region's available rectangle by default).
WndPlacement get_wnd_bottom_right_pos(const ImRect& available);
WndPlacement get_wnd_bottom_right_pos();

// The current region's available rectangle before wrapping.
ImRect available_rect();
// Whether the pointer is over the current region's available rectangle (clipped, in its layer).
bool ui_contains_pointer();

// A turning ring centred in the space left in the current region, shown while something loads; keeps frames coming.
void spinner(kit::Context& ctx);

// One line of text, in the current font, centred in the space left in the current region.
void centred_text(const char* text);

// What failed, with its reason wrapped to the region's width below it, centred as one block in the space left.
void centred_failure(const char* what, std::string_view reason);

}  // namespace trelvan::app::util
