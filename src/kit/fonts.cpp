#include "kit/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_internal.h>

#include "kit/system_fonts.hpp"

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
        0xFFFD, 0xFFFD,  // the replacement mark, drawn for code points no font has
        0,
    };
    return ranges;
}

void CodePointSet::insert_ranges(const ImWchar* ranges) {
    for (; ranges[0]; ranges += 2)
        for (unsigned c = ranges[0]; c <= ranges[1]; ++c) insert(static_cast<ImWchar>(c));
}

std::vector<ImWchar> CodePointSet::ranges(const ImWchar* within) const {
    std::vector<ImWchar> out;
    auto add = [&](unsigned from, unsigned to) {
        for (unsigned c = from; c <= to; ++c) {
            if (!contains(static_cast<ImWchar>(c))) continue;
            if (!out.empty() && out.back() + 1u == c)
                out.back() = static_cast<ImWchar>(c);
            else
                out.insert(out.end(), {static_cast<ImWchar>(c), static_cast<ImWchar>(c)});
        }
    };
    if (within) {
        for (; within[0]; within += 2) add(within[0], within[1]);
    } else {
        // Zero ends a range list, so it is never a member.
        for (unsigned word = 0; word < bits_.size(); ++word)
            if (bits_[word]) add(std::max(word * 64, 1u), word * 64 + 63);
    }
    out.push_back(0);
    return out;
}

const ImWchar* initial_glyph_ranges() {
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0xFFFD, 0xFFFD, 0};
    return ranges;
}

Fonts::Fonts() {
    seen_.insert_ranges(initial_glyph_ranges());
}

void Fonts::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    wanted_.clear();
    embedded_coverage_.clear();
    looked_up_ = CodePointSet{};
    dirty_ = true;
}

void Fonts::note_text(const char* begin, const char* end) {
    if (!end) end = begin + std::strlen(begin);
    for (const char* p = begin; p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        unsigned c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        if (c != 0 && c <= IM_UNICODE_CODEPOINT_MAX && seen_.insert(static_cast<ImWchar>(c)))
            pending_.push_back(static_cast<ImWchar>(c));
    }
}

void Fonts::add_code_points(const ImWchar* ranges) {
    for (; ranges[0]; ranges += 2)
        for (unsigned c = ranges[0]; c <= ranges[1]; ++c)
            if (seen_.insert(static_cast<ImWchar>(c))) pending_.push_back(static_cast<ImWchar>(c));
}

// Which code points the embedded text fonts have is read from their character maps only when text asks for one
// beyond the initial ranges; those none of a text family's fonts have are looked up once among the system's fonts,
// and each font found joins both text families, behind the embedded ones.
void Fonts::add_system_fonts() {
    const FontFamily text_families[] = {FontFamily::proportional(), FontFamily::monospace()};
    if (embedded_coverage_.empty()) {
        for (const FontFamily& family : text_families) {
            CodePointSet& has = embedded_coverage_.emplace_back();
            auto fam = defs_.families.find(family);
            if (fam == defs_.families.end()) continue;
            for (const std::string& name : fam->second) {
                auto data = defs_.font_data.find(name);
                if (data == defs_.font_data.end()) continue;
                const FontData& fd = data->second;
                CodePointSet font;
                if (fd.bytes.empty())
                    font.insert_ranges(ImGui::GetIO().Fonts->GetGlyphRangesDefault());
                else
                    font.insert_ranges(font_glyph_ranges(fd.bytes, fd.index));
                const std::vector<ImWchar> drawn = font.ranges(fd.ranges);
                has.insert_ranges(drawn.data());
            }
        }
        looked_up_.insert_ranges(initial_glyph_ranges());
    }
    std::vector<uint32_t> missing;
    for (const ImWchar* r = requested_.data(); r[0]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            const auto cp = static_cast<ImWchar>(c);
            // Private-use code points mean something only in the font that defines them (the icons).
            if (looked_up_.contains(cp) || (c >= 0xE000 && c <= 0xF8FF)) continue;
            looked_up_.insert(cp);
            for (const CodePointSet& has : embedded_coverage_)
                if (!has.contains(cp)) {
                    missing.push_back(c);
                    break;
                }
        }
    if (missing.empty()) return;
    for (const SystemFont& sf : system_fonts_for(missing)) {
        const std::string name = "system:" + sf.path + "#" + std::to_string(sf.index);
        if (defs_.font_data.count(name)) continue;
        const std::span<const unsigned char> bytes = map_font_file(sf.path);
        if (bytes.empty()) continue;
        defs_.font_data[name] = FontData{bytes, sf.index, 1.0f, {0, 0}, nullptr};
        for (const FontFamily& family : text_families)
            if (auto fam = defs_.families.find(family); fam != defs_.families.end()) fam->second.push_back(name);
    }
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

void Fonts::build(ImFontAtlas& atlas, float pixels_per_point) {
    atlas.Clear();
    built_.clear();
    font_ranges_.clear();
    pending_.clear();
    requested_ = seen_.ranges();
    if (system_fallback_) add_system_fonts();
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
            // Handed over as the atlas's own, the font's bytes are used where they are; otherwise the atlas
            // copies them for every size and family (Symbola alone is 3 MB). They are marked as ours again
            // below, so that clearing the atlas does not free them.
            cfg.FontDataOwnedByAtlas = !fd.bytes.empty();
            cfg.FontNo = fd.index;
            cfg.SizePixels = std::round(id.size * fd.scale * pixels_per_point);
            cfg.GlyphOffset = ImVec2(fd.offset.x * pixels_per_point, fd.offset.y * pixels_per_point);
            cfg.OversampleH = 1;  // FreeType hints each glyph; oversampling only costs atlas space
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            // Each font is asked for every code point in use; a merged font adds only those the fonts before it
            // lack.
            const ImWchar* allowed = fd.bytes.empty() ? atlas.GetGlyphRangesDefault() : fd.ranges;
            cfg.GlyphRanges = allowed ? font_ranges_.emplace_back(seen_.ranges(allowed)).data() : requested_.data();
            if (cfg.GlyphRanges[0] == 0) continue;
            ImFont* added;
            if (fd.bytes.empty()) {
                added = atlas.AddFontDefault(&cfg);
            } else {
                added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fd.bytes.data()),
                                                   static_cast<int>(fd.bytes.size()), cfg.SizePixels, &cfg,
                                                   cfg.GlyphRanges);
                atlas.ConfigData.back().FontDataOwnedByAtlas = false;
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
    ++builds_;
}

}  // namespace trelvan::kit
