#pragma once

#include <cstddef>
#include <span>

// Files compiled into the program at build time.
namespace trelvan::assets {

std::span<const unsigned char> inter_medium();   // Inter Medium (OpenType, CFF outlines)
std::span<const unsigned char> roboto_mono();    // Roboto Mono Regular
std::span<const unsigned char> phosphor();       // Phosphor icons, regular
std::span<const unsigned char> phosphor_fill();  // Phosphor icons, fill
std::span<const unsigned char> symbola();        // Symbola, the fallback for symbols the text fonts lack
std::span<const unsigned char> app_icon_png();   // the window icon, 128 x 128 RGBA

}  // namespace trelvan::assets
