#include "kit/fonts.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace trelvan::kit {

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.font_data.emplace("default", FontData{});
    d.families[FontFamily::proportional()] = {"default"};
    d.families[FontFamily::monospace()] = {"default"};
    return d;
}

const ImWchar* font_glyph_ranges(std::span<const unsigned char> bytes, int index) {
    static std::mutex mutex;
    static std::map<std::pair<const unsigned char*, int>, std::vector<ImWchar>> by_font;
    std::lock_guard lock(mutex);
    auto [it, added] = by_font.try_emplace({bytes.data(), index});
    std::vector<ImWchar>& ranges = it->second;
    if (!added) return ranges.data();
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) == 0 &&
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) == 0) {
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c <= IM_UNICODE_CODEPOINT_MAX;
             c = FT_Get_Next_Char(face, c, &glyph)) {
            if (c == 0) continue;  // zero ends a range list
            if (!ranges.empty() && ranges.back() + 1u == c)
                ranges.back() = static_cast<ImWchar>(c);
            else
                ranges.insert(ranges.end(), {static_cast<ImWchar>(c), static_cast<ImWchar>(c)});
        }
        FT_Done_Face(face);
    }
    if (lib) FT_Done_FreeType(lib);
    ranges.push_back(0);
    return ranges.data();
}

const ImWchar* private_use_glyph_ranges() {
    static const ImWchar ranges[] = {0xE000, 0xF8FF, 0};
    return ranges;
}

const ImWchar* symbol_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x2000, 0x206F,  // general punctuation
        0x20A0, 0x20BF,  // currency
        0x2190, 0x21FF,  // arrows
        0x23FA, 0x23FA,  // record mark
        0x2500, 0x259F,  // box drawing, blocks
        0x2630, 0x2630,  // trigram
        0x26A0, 0x26A0,  // warning sign
        0x26ED, 0x26ED,  // gear
        0x2713, 0x2718,  // check and ballot marks
        0,
    };
    return ranges;
}

void Fonts::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    wanted_.clear();
    dirty_ = true;
}

ImFont* Fonts::get(const FontId& id) {
    if (auto it = built_.find(id); it != built_.end()) return it->second;
    want(id);
    ImFont* best = nullptr;
    float best_diff = std::numeric_limits<float>::max();
    for (auto& [fid, font] : built_) {
        if (!(fid.family == id.family)) continue;
        float diff = std::fabs(fid.size - id.size);
        if (diff < best_diff) best = font, best_diff = diff;
    }
    if (!best && !built_.empty()) {
        auto it = built_.find(FontId{id.size, FontFamily::proportional()});
        best = it != built_.end() ? it->second : built_.begin()->second;
    }
    return best;
}

bool Fonts::needs_rebuild(float pixels_per_point) const {
    return dirty_ || pixels_per_point != built_ppp_;
}

void Fonts::build(ImFontAtlas& atlas, float pixels_per_point) {
    atlas.Clear();
    built_.clear();
    for (const FontId& id : wanted_) {
        auto fam = defs_.families.find(id.family);
        if (fam == defs_.families.end()) continue;
        ImFont* font = nullptr;
        bool merge = false;
        for (const std::string& name : fam->second) {
            auto data = defs_.font_data.find(name);
            if (data == defs_.font_data.end()) continue;
            const FontData& fd = data->second;
            ImFontConfig cfg;
            cfg.MergeMode = merge;
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = fd.index;
            cfg.SizePixels = std::round(id.size * fd.scale * pixels_per_point);
            cfg.GlyphOffset = ImVec2(fd.offset.x * pixels_per_point, fd.offset.y * pixels_per_point);
            cfg.OversampleH = 1;  // FreeType hints each glyph; oversampling only costs atlas space
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            ImFont* added;
            if (fd.bytes.empty()) {
                added = atlas.AddFontDefault(&cfg);
            } else {
                cfg.GlyphRanges = fd.ranges ? fd.ranges : atlas.GetGlyphRangesDefault();
                added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fd.bytes.data()),
                                                   static_cast<int>(fd.bytes.size()), cfg.SizePixels, &cfg,
                                                   cfg.GlyphRanges);
            }
            if (!merge) font = added;
            merge = true;
        }
        if (font) built_[id] = font;
    }
    atlas.Build();
    // The atlas is rasterised in pixels while the layout works in points.
    for (auto& [id, font] : built_) font->Scale = 1.0f / pixels_per_point;
    built_ppp_ = pixels_per_point;
    dirty_ = false;
}

}  // namespace trelvan::kit
