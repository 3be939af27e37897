#pragma once

// Where the last rendered frame drew something, read from its draw data: the glyphs of a font or the shapes of a
// colour. Lets GUI tests click widgets the way a user finds them on the screen. Header-only, like the harness.

#include <cfloat>
#include <optional>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/base/color.hpp"

namespace trelvan::testing {

// The draw lists of the last frame; only those of `window` (and its child windows) when one is given.
inline std::vector<const ImDrawList*> drawn_lists(const ImGuiWindow* window = nullptr) {
    std::vector<const ImDrawList*> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        if (!window) {
            out.push_back(list);
            continue;
        }
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->DrawList == list && (w == window || w->RootWindow == window)) out.push_back(list);
    }
    return out;
}

// The rectangles of every glyph `c` of `font` drawn in the last frame, in drawing order.
inline std::vector<ImRect> drawn_glyphs(ImFont* font, ImWchar c, const ImGuiWindow* window = nullptr) {
    std::vector<ImRect> out;
    const ImFontGlyph* g = font ? font->FindGlyphNoFallback(c) : nullptr;
    if (!g || !g->Visible) return out;
    for (const ImDrawList* list : drawn_lists(window)) {
        const ImDrawVert* v = list->VtxBuffer.Data;
        for (int i = 0; i + 2 < list->VtxBuffer.Size; ++i)
            if (v[i].uv.x == g->U0 && v[i].uv.y == g->V0 && v[i + 1].uv.x == g->U1 && v[i + 2].uv.y == g->V1)
                out.emplace_back(v[i].pos, v[i + 2].pos);
    }
    return out;
}

// The bounding box of everything drawn in `color` in the last frame.
inline std::optional<ImRect> drawn_color(Color32 color, const ImGuiWindow* window = nullptr) {
    const ImU32 col = IM_COL32(color.r, color.g, color.b, color.a);
    ImRect box(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    bool found = false;
    for (const ImDrawList* list : drawn_lists(window))
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == col) {
                box.Add(v.pos);
                found = true;
            }
    if (!found) return std::nullopt;
    return box;
}

// A window by the id part of its title (what follows "###"), or by its whole title.
inline ImGuiWindow* find_window(const std::string& name) {
    return ImGui::FindWindowByName(name.c_str());
}

}  // namespace trelvan::testing
