#include "kit/widgets.hpp"

#include <imgui.h>

namespace trelvan::kit {
namespace {

// Pushes the text's font and colour for the length of one widget.
class TextScope {
public:
    TextScope(Context& ctx, const RichText& t, std::optional<Color32> fallback_color = std::nullopt) {
        ImFont* font = nullptr;
        if (t.font)
            font = ctx.font(*t.font);
        else if (t.text_style)
            font = ctx.text_style_font(*t.text_style);
        if (font) {
            ImGui::PushFont(font);
            pushed_font_ = true;
        }
        if (auto c = t.color ? t.color : fallback_color) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*c));
            pushed_color_ = true;
        }
    }
    ~TextScope() {
        if (pushed_color_) ImGui::PopStyleColor();
        if (pushed_font_) ImGui::PopFont();
    }

private:
    bool pushed_font_ = false;
    bool pushed_color_ = false;
};

}  // namespace

std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void label(Context& ctx, const RichText& text) {
    TextScope scope(ctx, text);
    ImGui::TextUnformatted(text.text.c_str(), text.text.c_str() + text.text.size());
}

bool button(Context& ctx, const RichText& text, const char* hover_text) {
    bool clicked;
    {
        TextScope scope(ctx, text);
        clicked = ImGui::Button(text.text.c_str());
    }
    if (hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
    return clicked;
}

bool selectable(Context& ctx, const RichText& text, bool selected) {
    std::optional<Color32> color;
    if (selected) color = ctx.selection().stroke.color;
    TextScope scope(ctx, text, color);
    return ImGui::Selectable(text.text.c_str(), selected);
}

}  // namespace trelvan::kit
