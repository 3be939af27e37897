#pragma once

#include <optional>
#include <string>

#include "core/color.hpp"
#include "kit/context.hpp"
#include "kit/fonts.hpp"

namespace trelvan::kit {

// Text with its own font and colour; unset parts follow the style.
struct RichText {
    std::string text;
    std::optional<FontId> font;
    std::optional<TextStyle> text_style;
    std::optional<Color32> color;

    RichText() = default;
    RichText(std::string t) : text(std::move(t)) {}
    RichText(const char* t) : text(t) {}

    RichText& with_font(FontId f) {
        font = std::move(f);
        return *this;
    }
    RichText& with_color(Color32 c) {
        color = c;
        return *this;
    }
    RichText& with_style(TextStyle s) {
        text_style = s;
        return *this;
    }
};

// The UTF-8 form of one code point.
std::string utf8_of(char32_t code_point);

void label(Context& ctx, const RichText& text);
bool button(Context& ctx, const RichText& text, const char* hover_text = nullptr);
// A selectable entry; selected entries use the selection colours of the region (Context::selection).
bool selectable(Context& ctx, const RichText& text, bool selected);

}  // namespace trelvan::kit
