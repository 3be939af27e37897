#pragma once

#include <cstdint>

namespace trelvan {

// An 8-bit RGBA colour.
struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

}  // namespace trelvan
