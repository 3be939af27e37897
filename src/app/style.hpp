#pragma once

#include "kit/context.hpp"
#include "kit/fonts.hpp"
#include "kit/style.hpp"

// The program's fonts and its dark and light styles.
namespace trelvan::app::style {

inline constexpr const char* kRegularFont = "RegularFont";
inline constexpr const char* kMonoFont = "MonoFont";
inline constexpr const char* kPhosphor = "phosphor";
inline constexpr const char* kPhosphorFill = "phosphor-fill";
// Symbols the text fonts lack (record and check marks, trigrams, gears), behind the toolkit's default font.
inline constexpr const char* kSymbolFont = "SymbolFont";

// The toolkit's defaults plus the embedded fonts and the families built from them.
kit::FontDefinitions font_definitions();
void setup_fonts(kit::Context& ctx);

// The changes both themes share.
void apply_common_style(kit::Style& style);
kit::Style dark_style();
kit::Style light_style();

// Installs both styles and selects `theme`; the desktop's theme is not followed.
void setup_styles(kit::Context& ctx, kit::Theme theme);

// Selected items of the region drawn while the returned scope lives show in (0, 71, 128) with white text.
[[nodiscard]] kit::SelectionScope set_selection_color(kit::Context& ctx);

}  // namespace trelvan::app::style
