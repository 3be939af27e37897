#include "kit/text_layout.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "kit/style.hpp"

namespace trelvan::kit {

std::string TextLayout::text() const {
    std::string out;
    for (const TextSection& s : sections) out += s.text;
    return out;
}

ImVec2 TextLayout::size() const {
    float w = 0, h = 0;
    for (const TextSection& s : sections) {
        ImFont* f = s.font ? s.font : ImGui::GetFont();
        const ImVec2 ts = f->CalcTextSizeA(font_size(f), FLT_MAX, 0.0f, s.text.data(), s.text.data() + s.text.size());
        w += s.leading_space + ts.x;
        h = std::max(h, font_size(f));
    }
    return ImVec2(std::max(w, 0.0f), h);
}

void TextLayout::draw(ImDrawList* dl, ImVec2 pos) const {
    const float height = size().y;
    float x = pos.x;
    const ImVec4 clip =
        dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
    for (const TextSection& s : sections) {
        x += s.leading_space;
        if (x > clip.z) break;
        ImFont* f = s.font ? s.font : ImGui::GetFont();
        const char* b = s.text.data();
        const char* e = b + s.text.size();
        const float w = f->CalcTextSizeA(font_size(f), FLT_MAX, 0.0f, b, e).x;
        const ImVec2 p(x, pos.y + (height - font_size(f)) * 0.5f);
        if (s.background) dl->AddRectFilled(ImVec2(x, pos.y), ImVec2(x + w, pos.y + height), to_u32(*s.background));
        dl->AddText(f, font_size(f), p, to_u32(s.color), b, e);
        x += w;
    }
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
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
    layout.draw(window->DrawList, pos);
    return pressed;
}

bool layout_selectable(const char* id, const TextLayout& layout, bool selected) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable(id, selected, ImGuiSelectableFlags_DontClosePopups, layout.size());
    layout.draw(ImGui::GetWindowDrawList(), pos);
    return clicked;
}

}  // namespace trelvan::kit
