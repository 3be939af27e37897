/*
 * Computes WCAG 2 luminance and contrast and picks readable text colours from them. readable_on
 * blends the preferred colour towards white or black in 1/32 steps until the ratio holds; ColorMap
 * caches one text colour per background under a reader-writer lock, so lookups share it and
 * inserts take it alone.
 */
#include "app/color_util.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace trelvan::app::color_util {
namespace {

// sRGB channel to linear: a straight scale below the knee, the 2.4 power curve above it.
float linear(float c) {
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance_of(Color32 c) {
    return luminance(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
}

}  // namespace

float luminance(float r, float g, float b) {
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

float contrast(Color32 a, Color32 b) {
    const float la = luminance_of(a), lb = luminance_of(b);
    // Black against white gives (1 + 0.05) / (0 + 0.05) = 21, the top of the range.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color32 readable_on(Color32 background, Color32 preferred, float ratio) {
    if (contrast(background, preferred) >= ratio) return preferred;
    const Color32 white{255, 255, 255, 255}, black{0, 0, 0, 255};
    const Color32 target = contrast(background, white) >= contrast(background, black) ? white : black;
    // Rounded blend: step 16 from 0 towards 255 gives (255·16 + 16) / 32 = 128.
    auto mix = [](uint8_t a, uint8_t b, int step) { return uint8_t((a * (32 - step) + b * step + 16) / 32); };
    for (int step = 1; step < 32; ++step) {
        const Color32 c{mix(preferred.r, target.r, step), mix(preferred.g, target.g, step),
                        mix(preferred.b, target.b, step), preferred.a};
        if (contrast(background, c) >= ratio) return c;
    }
    // No step met the ratio, so the pure target is used.
    return Color32{target.r, target.g, target.b, preferred.a};
}

std::optional<Color32> ColorMap::get(Color32 background) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(background);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

void ColorMap::insert(Color32 background, Color32 text) {
    std::unique_lock lock(mutex_);
    map_[background] = text;
}

size_t ColorMap::size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
}

ColorMap& COLOR_MAP() {
    static ColorMap* map = new ColorMap();  // never destroyed: tables may read it during teardown
    return *map;
}

}  // namespace trelvan::app::color_util
