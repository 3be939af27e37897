#include "kit/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kit/input.hpp"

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

float text_width(Context& ctx, const RichText& text) {
    TextScope scope(ctx, text);
    return ImGui::CalcTextSize(text.text.c_str(), text.text.c_str() + text.text.size()).x;
}

float button_width(Context& ctx, const RichText& text) {
    return text_width(ctx, text) + ImGui::GetStyle().FramePadding.x * 2.0f;
}

WrapRow::WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

float WrapRow::next(float width) {
    if (started_ && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right_) ImGui::SameLine();
    started_ = true;
    return right_ - ImGui::GetCursorScreenPos().x;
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

bool selectable(Context& ctx, const RichText& text, bool selected, const char* hover_text) {
    std::optional<Color32> color;
    if (selected) color = ctx.selection().stroke.color;
    bool clicked;
    {
        TextScope scope(ctx, text, color);
        const ImVec2 size = ImGui::CalcTextSize(text.text.c_str(), text.text.c_str() + text.text.size());
        clicked = ImGui::Selectable(text.text.c_str(), selected, ImGuiSelectableFlags_DontClosePopups, size);
    }
    if (hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
    return clicked;
}

bool toggle(Context& ctx, bool& on, const RichText& text, const char* hover_text) {
    if (!selectable(ctx, text, on, hover_text)) return false;
    on = !on;
    return true;
}

TextEditResponse text_edit(const char* id, std::string& text, const char* hint, float width, const char* hover_text) {
    if (width != 0.0f) ImGui::SetNextItemWidth(width < 0.0f ? -FLT_MIN : width);
    ImGui::InputTextWithHint(id, hint ? hint : "", &text);
    TextEditResponse r;
    r.gained_focus = ImGui::IsItemActivated();
    r.lost_focus = ImGui::IsItemDeactivated();
    r.enter_pressed = ImGui::IsKeyPressed(key::Enter) || ImGui::IsKeyPressed(key::KpEnter);
    if (hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
    return r;
}

void clear_focused_text_edit(std::string& text) {
    text.clear();
    // While it has the focus the edit works on its own copy of the text.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
        state->ClearText();
        state->ClearSelection();
        state->InitialTextA.resize(1);
        state->InitialTextA[0] = 0;
    }
}

void replace_focused_text_edit(const std::string& text) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    if (!state) return;
    state->TextW.resize(int(text.size()) + 1);
    state->CurLenW = ImTextStrFromUtf8(state->TextW.Data, state->TextW.Size, text.c_str(), nullptr);
    state->TextA.resize(int(text.size()) + 1);
    std::memcpy(state->TextA.Data, text.c_str(), text.size() + 1);
    state->CurLenA = int(text.size());
    state->TextAIsValid = true;
    state->CursorClamp();
}

bool color_edit(const char* id, Color32& color) {
    float c[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
    if (!ImGui::ColorEdit4(id, c, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
    auto channel = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const Color32 edited{channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])};
    if (edited == color) return false;
    color = edited;
    return true;
}

void menu_button(Context& ctx, const RichText& text, const char* hover_text, const std::function<void()>& contents) {
    const std::string popup = "##menu_" + text.text;
    if (button(ctx, text, hover_text)) ImGui::OpenPopup(popup.c_str());
    if (ImGui::IsPopupOpen(popup.c_str()))
        ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
    if (ImGui::BeginPopup(popup.c_str())) {
        contents();
        ImGui::EndPopup();
    }
}

}  // namespace trelvan::kit
