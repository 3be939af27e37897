#pragma once

#include <cfloat>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/base/color.hpp"

// Single-line text made of sections, each with its own font, colour and background.
namespace trelvan::kit {

struct TextSection {
    std::string text;
    ImFont* font = nullptr;  // nullptr: the current font
    Color32 color;
    std::optional<Color32> background;
    float leading_space = 0.0f;  // may be negative, so glyphs overlap
};

struct TextLayout {
    std::vector<TextSection> sections;

    void append(std::string text, ImFont* font, Color32 color, std::optional<Color32> background = std::nullopt,
                float leading_space = 0.0f) {
        sections.push_back(TextSection{std::move(text), font, color, background, leading_space});
    }
    std::string text() const;
    ImVec2 size() const;
    void draw(ImDrawList* dl, ImVec2 pos) const;

    // The layout broken at the line feeds of its sections: each line a layout of its own, a section's leading
    // space at the line where it starts. Lines stack at their own heights.
    std::vector<TextLayout> lines() const;
    ImVec2 block_size() const;
    void draw_block(ImDrawList* dl, ImVec2 pos) const;
    // The lines, each broken further before the character that would pass `width` (a line holds at least one).
    std::vector<TextLayout> wrapped(float width) const;
};

// The width of one section's text in `font`, as the layout measures it.
float section_width(ImFont* font, std::string_view text);

// A font's size and ascent in layout points: fonts are rasterised at the zoomed pixel size and scaled back.
inline float font_size(const ImFont* f) {
    return f->FontSize * f->Scale;
}
inline float font_ascent(const ImFont* f) {
    return f->Ascent * f->Scale;
}

// The layout as an item at the cursor.
void layout_label(const TextLayout& layout);
// The layout of several lines as an item at the cursor.
void layout_block_label(const TextLayout& layout);
// A hover text showing the layout of several lines, cut at `max_width`.
void layout_tooltip(const TextLayout& layout, float max_width = FLT_MAX);
// The layout as a frameless button; true when clicked (or activated by keyboard).
bool layout_button(const char* id, const TextLayout& layout);
// The layout as a selectable label (the selection fill behind it while `selected`); true when clicked.
bool layout_selectable(const char* id, const TextLayout& layout, bool selected);

}  // namespace trelvan::kit
