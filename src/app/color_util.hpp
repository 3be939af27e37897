#pragma once

#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "core/base/color.hpp"

// WCAG 2 luminance and contrast, and the text colour chosen per highlight background.
namespace trelvan::app::color_util {

// Relative luminance of linear-encoded channels in 0..1.
float luminance(float r, float g, float b);
// Contrast ratio of the RGB parts (alpha ignored), 1 to 21.
float contrast(Color32 a, Color32 b);

// The least change of `preferred` towards white or black (whichever stands out more against `background`) that
// stands at `ratio` against it; `preferred` itself where it already does. The alpha is kept.
Color32 readable_on(Color32 background, Color32 preferred, float ratio = 4.5f);

// The text colour chosen for each highlight background, shared by every table of the process.
class ColorMap {
public:
    std::optional<Color32> get(Color32 background) const;
    void insert(Color32 background, Color32 text);
    size_t size() const;

private:
    struct Hash {
        size_t operator()(Color32 c) const {
            return (size_t(c.r) << 24) | (size_t(c.g) << 16) | (size_t(c.b) << 8) | c.a;
        }
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<Color32, Color32, Hash> map_;
};

// Created empty on first use.
ColorMap& COLOR_MAP();

}  // namespace trelvan::app::color_util
