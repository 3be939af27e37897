#pragma once

// Which texts the last rendered frame drew (its draw lists, in rendering order) and where, read from its draw data, so GUI tests find a label, a
// menu entry or a button the way a user does: by what it says. Header-only, like the harness.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/widgets.hpp"

namespace trelvan::testing {

struct DrawnText {
    std::string text;             // each draw list's glyphs in drawing order; a new line where the baseline changes
    std::vector<ImVec2> centres;  // per byte of `text`: the centre of the glyph it belongs to
};

inline DrawnText drawn_text() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::map<std::pair<float, float>, ImWchar> glyph_at_uv;
    for (ImFont* font : g.IO.Fonts->Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) glyph_at_uv[{glyph.U0, glyph.V0}] = ImWchar(glyph.Codepoint);
    DrawnText out;
    auto add = [&](const std::string& s, ImVec2 c) {
        out.text += s;
        out.centres.insert(out.centres.end(), s.size(), c);
    };
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; data && n < data->CmdListsCount; ++n) {
        const ImVector<ImDrawVert>& v = data->CmdLists[n]->VtxBuffer;
        float last_x = -1e9f, last_y = -1e9f;
        for (int k = 0; k + 3 < v.Size; ++k) {
            auto it = glyph_at_uv.find({v[k].uv.x, v[k].uv.y});
            if (it == glyph_at_uv.end() || v[k + 2].uv.x <= v[k].uv.x || v[k + 2].uv.y <= v[k].uv.y) continue;
            const ImVec2 c((v[k].pos.x + v[k + 2].pos.x) * 0.5f, (v[k].pos.y + v[k + 2].pos.y) * 0.5f);
            if (std::abs(v[k + 2].pos.y - last_y) > 3.0f)
                add("\n", c);
            else if (v[k].pos.x - last_x > 2.0f)
                add(" ", c);
            add(kit::utf8_of(it->second), c);
            last_x = v[k + 2].pos.x;
            last_y = v[k + 2].pos.y;
            k += 3;
        }
    }
    add("\n", ImVec2(-100, -100));
    return out;
}

// The centre of the first glyph of `needle` as drawn in the last frame. Spaces are not compared: the gap
// between two glyphs of a small font can look like one.
inline std::optional<ImVec2> text_position(const std::string& needle) {
    const DrawnText d = drawn_text();
    std::string text, want;
    std::vector<ImVec2> centres;
    for (size_t i = 0; i < d.text.size(); ++i)
        if (d.text[i] != ' ') {
            text += d.text[i];
            centres.push_back(d.centres[i]);
        }
    for (char c : needle)
        if (c != ' ') want += c;
    const size_t at = text.find(want);
    if (at == std::string::npos) return std::nullopt;
    return centres[at];
}

inline bool text_drawn(const std::string& needle) {
    return text_position(needle).has_value();
}

// The text without blanks and line breaks, so a wrapped text compares with the one it was made from.
inline std::string squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// Whether the last frame drew `needle`, wrapped onto several lines or not.
inline bool wrapped_text_drawn(const std::string& needle) {
    return squeezed(drawn_text().text).find(squeezed(needle)) != std::string::npos;
}

}  // namespace trelvan::testing
