/*
 * Measures, splits, wraps and draws text made of styled sections, and places such text as toolkit
 * items. A `TextLayout` is one row of sections, each with its own font, colour, optional
 * background and leading space. `lines` cuts it at newlines, `wrapped` at a width, and the block
 * functions stack those lines. Sections longer than `kLongSection` take shortcuts in measuring and
 * drawing. The free functions at the end reserve an item rectangle from the layout's size and draw
 * into the current window.
 */
#include "kit/text_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <imgui_internal.h>

#include "kit/popups.hpp"
#include "kit/style.hpp"
#include "kit/widgets.hpp"

namespace trelvan::kit {

// Newlines inside sections are kept.
std::string TextLayout::text() const {
    std::string out;
    for (const TextSection& s : sections) out += s.text;
    return out;
}

namespace {

// Sections longer than this are measured and drawn with the shortcuts below, so a cell of many megabytes
// costs a frame little more than the part of it in view.
constexpr size_t kLongSection = 4096;

// The width of printable ASCII text in a font whose printable ASCII glyphs all have one advance, or a
// negative value when either does not hold.
float monospace_ascii_width(ImFont* f, std::string_view text) {
    // The advance of 'M' is the reference that every printable ASCII glyph must match.
    const float adv = f->GetCharAdvance('M');
    // The toolkit may draw the font at a size other than the one it was built at; advances are
    // scaled by the ratio.
    const float scale = font_size(f) / f->FontSize;
    // Checked on every call: 95 lookups, small next to a section of over 4096 bytes.
    for (ImWchar c = 0x20; c < 0x7F; ++c)
        if (f->GetCharAdvance(c) != adv) return -1.0f;
    size_t i = 0;
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    // Tests eight bytes at a time. A word fails when any byte has its high bit set (non-ASCII), is
    // below 0x20, or is 0x7F.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // Subtracting 0x20 from every byte sets the high bit of each byte that was below it; `&
        // ~w` drops bytes whose high bit was already set.
        const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
        const uint64_t del = w ^ (kOnes * 0x7F);
        // XOR with 0x7F turns a DEL byte into zero, which the same subtract-and-mask test finds.
        const uint64_t is_del = (del - kOnes) & ~del & kHigh;
        if ((w & kHigh) | below_space | is_del) return -1.0f;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) return -1.0f;
    }
    // E.g. 5000 bytes with an advance of 7 at scale 1 give 35000.
    return adv * scale * float(text.size());
}

// The tallest font among the sections; 0 when there are none.
float layout_height(const std::vector<TextSection>& sections) {
    float h = 0;
    for (const TextSection& s : sections) h = std::max(h, font_size(s.font ? s.font : ImGui::GetFont()));
    return h;
}

}  // namespace

float section_width(ImFont* f, std::string_view text) {
    if (text.size() > kLongSection)
        if (const float w = monospace_ascii_width(f, text); w >= 0.0f) return w;
    // No wrap width, so the result is the width of the text on one line.
    return f->CalcTextSizeA(font_size(f), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

ImVec2 TextLayout::size() const {
    float w = 0;
    for (const TextSection& s : sections) w += s.leading_space + section_width(s.font ? s.font : ImGui::GetFont(), s.text);
    // Leading spaces may be negative, so the width is clamped at 0.
    return ImVec2(std::max(w, 0.0f), layout_height(sections));
}

void TextLayout::draw(ImDrawList* dl, ImVec2 pos) const {
    const float height = layout_height(sections);
    float x = pos.x;
    // Without a clip rectangle on the draw list, nothing is clipped.
    const ImVec4 clip =
        dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
    for (const TextSection& s : sections) {
        x += s.leading_space;
        // Sections to the right of the clip cannot be seen; neither can any after them.
        if (x > clip.z) break;
        ImFont* f = s.font ? s.font : ImGui::GetFont();
        const float scale = font_size(f) / f->FontSize;
        const char* b = s.text.data();
        const char* e = b + s.text.size();
        float left = x, right;
        // Two walks: the first skips glyphs that end left of the clip, the second stops at the
        // first glyph past the right edge. Only the glyphs between them are drawn, and the
        // background spans only them.
        if (s.text.size() > kLongSection) {
            // Walk the glyphs only up to the clip's right edge: what lies beyond is neither drawn nor measured.
            const char* p = b;
            float cx = x;
            while (p < e) {
                unsigned int c = 0;
                const int len = ImTextCharFromUtf8(&c, p, e);
                // '\r' is given no width.
                const float adv = c == '\r' ? 0.0f : f->GetCharAdvance(ImWchar(c)) * scale;
                if (cx + adv >= clip.x) break;
                cx += adv;
                // A byte that does not decode still moves the walk on by one, so the loop always
                // ends.
                p += len > 0 ? len : 1;
            }
            b = p;
            left = cx;
            while (p < e && cx <= clip.z) {
                unsigned int c = 0;
                const int len = ImTextCharFromUtf8(&c, p, e);
                cx += c == '\r' ? 0.0f : f->GetCharAdvance(ImWchar(c)) * scale;
                p += len > 0 ? len : 1;
            }
            e = p;
            right = cx;
        } else {
            right = x + f->CalcTextSizeA(font_size(f), FLT_MAX, 0.0f, b, e).x;
        }
        // Sections are centred in the line's tallest font: a 12.5 section on an 18 line is drawn
        // 2.75 lower.
        const ImVec2 p(left, pos.y + (height - font_size(f)) * 0.5f);
        if (s.background) dl->AddRectFilled(ImVec2(left, pos.y), ImVec2(right, pos.y + height), to_u32(*s.background));
        dl->AddText(f, font_size(f), p, to_u32(s.color), b, e);
        // The next section starts where this one ended.
        x = right;
    }
}

// Always returns at least one layout, empty when there are no sections. A section's leading space
// goes only to its first piece. A trailing newline adds no empty line: "a\n" gives one line.
// "a\n\n" gives two, the second holding one empty section that still counts its font's height.
std::vector<TextLayout> TextLayout::lines() const {
    std::vector<TextLayout> out(1);
    for (const TextSection& s : sections) {
        std::string_view rest = s.text;
        float lead = s.leading_space;
        for (;;) {
            const size_t nl = rest.find('\n');
            out.back().append(std::string(rest.substr(0, nl)), s.font, s.color, s.background, lead);
            lead = 0.0f;
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
            out.emplace_back();
            if (rest.empty()) break;
        }
    }
    if (out.size() > 1 && out.back().sections.empty()) out.pop_back();
    return out;
}

// Breaks between glyphs, not between words. With width 20 and a 7-wide font, "abcd" gives "ab"
// then "cd": 'c' would reach 21.
std::vector<TextLayout> TextLayout::wrapped(float width) const {
    std::vector<TextLayout> out;
    for (const TextLayout& line : lines()) {
        out.emplace_back();
        float x = 0.0f;
        for (const TextSection& s : line.sections) {
            ImFont* f = s.font ? s.font : ImGui::GetFont();
            const float scale = font_size(f) / f->FontSize;
            float lead = s.leading_space;
            x += lead;
            const char* b = s.text.data();
            const char* e = b + s.text.size();
            const char* p = b;
            while (p < e) {
                unsigned int c = 0;
                const int len = std::max(ImTextCharFromUtf8(&c, p, e), 1);
                const float adv = f->GetCharAdvance(ImWchar(c)) * scale;
                // A row that holds nothing yet takes the glyph even when it is too wide, so a
                // narrow width still makes progress and leaves no empty rows.
                if (x + adv > width && (p > b || !out.back().sections.empty())) {
                    if (p > b) out.back().append(std::string(b, p), s.font, s.color, s.background, lead);
                    out.emplace_back();
                    b = p;
                    lead = 0.0f;
                    x = 0.0f;
                }
                x += adv;
                p += len;
            }
            // Empty sections are kept so their fonts still count towards the row's height.
            if (p > b || s.text.empty()) out.back().append(std::string(b, p), s.font, s.color, s.background, lead);
        }
    }
    return out;
}

// The widest line, and the heights of all lines summed; each line is as tall as its own tallest
// font.
ImVec2 TextLayout::block_size() const {
    ImVec2 sz(0, 0);
    for (const TextLayout& line : lines()) {
        const ImVec2 ls = line.size();
        sz.x = std::max(sz.x, ls.x);
        sz.y += ls.y;
    }
    return sz;
}

void TextLayout::draw_block(ImDrawList* dl, ImVec2 pos) const {
    for (const TextLayout& line : lines()) {
        line.draw(dl, pos);
        pos.y += line.size().y;
    }
}

void layout_block_label(const TextLayout& layout) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 sz = layout.block_size();
    const ImRect bb(pos, ImVec2(pos.x + sz.x, pos.y + sz.y));
    // The space is reserved even when `ItemAdd` reports the item clipped, so the layout below
    // stays the same.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    layout.draw_block(ImGui::GetWindowDrawList(), pos);
}

void layout_tooltip(const TextLayout& layout, float max_width) {
    // Only the tooltip window is limited; the layout itself is not wrapped to `max_width`.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(max_width, FLT_MAX));
    begin_tooltip();
    layout_block_label(layout);
    ImGui::EndTooltip();
}

void layout_label(const TextLayout& layout) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 sz = layout.size();
    const ImRect bb(pos, ImVec2(pos.x + sz.x, pos.y + sz.y));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    layout.draw(ImGui::GetWindowDrawList(), pos);
}

bool layout_button(const char* id_text, const TextLayout& layout) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(id_text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 sz = layout.size();
    const ImRect bb(pos, ImVec2(pos.x + sz.x, pos.y + sz.y));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    // The toolkit handles hovering and clicking; only the layout's text is drawn, with no frame
    // behind it.
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
    layout.draw(window->DrawList, pos);
    return pressed;
}

bool layout_selectable(const char* id, const TextLayout& layout, bool selected) {
    // Taken before `Selectable` moves the cursor on, so the text lands on the row it highlights.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    std::optional<SelectedHoverScope> hover;
    // Held only while the selectable draws its fill, and only when a `Context` is current.
    if (Context* ctx = Context::current()) hover.emplace(*ctx, selected);
    const bool clicked =
        ImGui::Selectable(id, selected, ImGuiSelectableFlags_DontClosePopups, layout.size());
    hover.reset();
    // Drawn after the selectable, so the text is on top of its fill.
    layout.draw(ImGui::GetWindowDrawList(), pos);
    return clicked;
}

}  // namespace trelvan::kit
