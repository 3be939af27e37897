#pragma once

// Where the last rendered frame drew something, read from its draw data: the glyphs of a font or the shapes of a
// colour. Lets GUI tests click widgets the way a user finds them on the screen. Header-only, like the harness.

#include <cfloat>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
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

// The atlas places (top left texture coordinates) of every glyph of the fonts.
inline std::set<std::pair<float, float>> glyph_corners() {
    std::set<std::pair<float, float>> out;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) out.insert({glyph.U0, glyph.V0});
    return out;
}

// The glyphs of the last frame that their clip rectangle cuts across on the left or right: text that shows only
// in part, as a label running past a region's end does.
inline std::vector<ImRect> cut_glyphs(const ImGuiWindow* window = nullptr) {
    const std::set<std::pair<float, float>> glyph_uvs = glyph_corners();
    std::vector<ImRect> out;
    for (const ImDrawList* list : drawn_lists(window))
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            for (unsigned e = 0; e + 5 < cmd.ElemCount; ++e) {
                const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + e;
                // A glyph is a quad: two triangles over four vertices in a row.
                const ImDrawIdx q = idx[0];
                if (idx[1] != q + 1 || idx[2] != q + 2 || idx[3] != q || idx[4] != q + 2 || idx[5] != q + 3) continue;
                const ImDrawVert& a = list->VtxBuffer[int(cmd.VtxOffset + idx[0])];
                const ImDrawVert& c = list->VtxBuffer[int(cmd.VtxOffset + idx[2])];
                if (!glyph_uvs.count({a.uv.x, a.uv.y}) || c.pos.x <= a.pos.x) continue;
                const bool left = a.pos.x < cmd.ClipRect.x - 0.5f && c.pos.x > cmd.ClipRect.x + 0.5f;
                const bool right = a.pos.x < cmd.ClipRect.z - 0.5f && c.pos.x > cmd.ClipRect.z + 0.5f;
                if (left || right) out.emplace_back(a.pos, c.pos);
                e += 5;
            }
        }
    return out;
}

// A glyph of the last frame as the screen shows it: its colour blended over what lies under it, and that.
struct SeenGlyph {
    ImVec2 centre;
    Color32 text;
    Color32 background;
};

// Every glyph whose centre lies in `area` in the last frame, with the colour under its centre: each plain fill
// drawn before it that covers the centre, blended in drawing order over black.
inline std::vector<SeenGlyph> seen_glyphs(const ImRect& area) {
    struct Tri {
        ImDrawVert v[3];
        bool glyph;
    };
    const std::set<std::pair<float, float>> glyph_uvs = glyph_corners();
    const ImVec2 white = ImGui::GetCurrentContext()->DrawListSharedData.TexUvWhitePixel;
    std::vector<Tri> tris;
    for (const ImDrawList* list : drawn_lists())
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + e;
                Tri t{};
                for (int i = 0; i < 3; ++i) t.v[i] = list->VtxBuffer[int(cmd.VtxOffset + idx[i])];
                t.glyph = glyph_uvs.count({t.v[0].uv.x, t.v[0].uv.y}) > 0;
                tris.push_back(t);
            }
        }
    auto rgba = [](ImU32 c) {
        return ImVec4(float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF), float(c >> 24) / 255.0f);
    };
    auto over = [](ImVec4 top, ImVec4 under) {
        const float a = top.w;
        return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1);
    };
    auto color = [](ImVec4 c) {
        return Color32{uint8_t(std::lround(c.x)), uint8_t(std::lround(c.y)), uint8_t(std::lround(c.z)), 255};
    };
    std::vector<SeenGlyph> out;
    for (size_t g = 0; g < tris.size(); ++g) {
        const Tri& glyph = tris[g];
        // The first triangle of each glyph's quad: its corners are the glyph's top left and bottom right.
        if (!glyph.glyph) continue;
        const ImVec2 c((glyph.v[0].pos.x + glyph.v[2].pos.x) * 0.5f, (glyph.v[0].pos.y + glyph.v[2].pos.y) * 0.5f);
        ++g;  // its second triangle
        if (!area.Contains(c)) continue;
        ImVec4 under(0, 0, 0, 1);
        for (size_t k = 0; k + 1 < g; ++k) {
            const Tri& t = tris[k];
            if (t.glyph) continue;
            bool plain = true;
            for (const ImDrawVert& v : t.v) plain = plain && v.uv.x == white.x && v.uv.y == white.y;
            if (!plain) continue;
            const ImVec2 a = t.v[0].pos, b = t.v[1].pos, d = t.v[2].pos;
            const float den = (b.y - d.y) * (a.x - d.x) + (d.x - b.x) * (a.y - d.y);
            if (std::abs(den) < 1e-6f) continue;
            const float w0 = ((b.y - d.y) * (c.x - d.x) + (d.x - b.x) * (c.y - d.y)) / den;
            const float w1 = ((d.y - a.y) * (c.x - d.x) + (a.x - d.x) * (c.y - d.y)) / den;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const ImVec4 c0 = rgba(t.v[0].col), c1 = rgba(t.v[1].col), c2 = rgba(t.v[2].col);
            const ImVec4 mixed(c0.x * w0 + c1.x * w1 + c2.x * w2, c0.y * w0 + c1.y * w1 + c2.y * w2,
                               c0.z * w0 + c1.z * w1 + c2.z * w2, c0.w * w0 + c1.w * w1 + c2.w * w2);
            under = over(mixed, under);
        }
        out.push_back({c, color(over(rgba(glyph.v[0].col), under)), color(under)});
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
