#pragma once

#include <functional>
#include <optional>
#include <string>

#include <imgui_internal.h>

#include "core/base/color.hpp"
#include "kit/context.hpp"
#include "kit/fonts.hpp"
#include "kit/popups.hpp"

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

// How wide the text is drawn, and a button showing it.
float text_width(Context& ctx, const RichText& text);
float button_width(Context& ctx, const RichText& text);

// Items of a row that wraps: an item that would pass the region's right edge starts a new line.
class WrapRow {
public:
    WrapRow();
    // Places the next item of `width`; returns the width left for it up to the right edge.
    float next(float width);

private:
    float right_;
    bool started_ = false;
};

void label(Context& ctx, const RichText& text);
bool button(Context& ctx, const RichText& text, const char* hover_text = nullptr);
// While `selected`, the toolkit's selectables under the pointer keep the selection's look (its hovered fill), so
// the selected text stays readable.
class SelectedHoverScope {
public:
    SelectedHoverScope(Context& ctx, bool selected);
    ~SelectedHoverScope();
    SelectedHoverScope(const SelectedHoverScope&) = delete;
    SelectedHoverScope& operator=(const SelectedHoverScope&) = delete;

private:
    bool pushed_;
};

// A selectable label sized to its text; selected entries use the selection colours of the region
// (Context::selection).
bool selectable(Context& ctx, const RichText& text, bool selected, const char* hover_text = nullptr);
// A selectable label shown selected while `on`; a click flips `on`. True when it flipped.
bool toggle(Context& ctx, bool& on, const RichText& text, const char* hover_text);
// A check box in the theme's widget fills (idle, hovered, pressed) with the outline of text edits: the sunken
// fill of text edits may not stand apart from a window.
bool checkbox(const char* label, bool* on);
// Text edits (and check boxes) drawn inside it get the theme's outline around their fill, so an empty one shows
// where it is.
class EditFrameScope {
public:
    EditFrameScope();
    ~EditFrameScope();
    EditFrameScope(const EditFrameScope&) = delete;
    EditFrameScope& operator=(const EditFrameScope&) = delete;
};

// What a one-line text edit did in this frame.
struct TextEditResponse {
    bool gained_focus = false;
    bool lost_focus = false;
    bool enter_pressed = false;
    // Left with Enter: the usual way an edit is applied.
    bool submitted() const { return lost_focus && enter_pressed; }
};
// A one-line edit of `text`; width 0 keeps the style's width, a negative width fills the row.
TextEditResponse text_edit(const char* id, std::string& text, const char* hint = nullptr, float width = 0.0f,
                           const char* hover_text = nullptr);
// Empties `text` and the edit drawn last, which has the keyboard focus (also what Escape would restore).
void clear_focused_text_edit(std::string& text);
// Puts `text` back into the edit drawn last while it has the focus, so a refused change is undone at once.
void replace_focused_text_edit(const std::string& text);

// Draws the style's text cursor (its colour and width) over the toolkit's one-pixel cursor of the one-line edit
// drawn last, while it has the keyboard; the toolkit's blinking is kept.
void text_cursor();

// The rail of a slider drawn over it without a frame of its own: the frame, and with the style's trailing fill
// the part before the handle's centre `handle_x` in the region's selection fill.
void slider_rail(Context& ctx, const ImRect& frame, float handle_x, bool hovered);

// A vertical scroll bar over `area` as the style's scroll bars look: a floating bar is drawn thin until the
// pointer is over it or it is dragged. `top` is the first of `visible` items in view out of `total`.
void scroll_bar(Context& ctx, const ImRect& area, ImGuiID id, ImS64* top, ImS64 visible, ImS64 total);

// A colour button that opens a picker; true when the colour changed.
bool color_edit(const char* id, Color32& color);

// A button that opens a menu below it; `contents` draws the menu while it is open. Clicks inside leave it open.
void menu_button(Context& ctx, const RichText& text, const char* hover_text, const std::function<void()>& contents);

}  // namespace trelvan::kit
