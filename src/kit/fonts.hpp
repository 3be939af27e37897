#pragma once

#include <compare>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

namespace trelvan::kit {

// The named text styles of a style; each maps to a font (family and size).
enum class TextStyle { Small, Body, Monospace, Button, Heading };

// A list of fonts tried in order for each glyph.
struct FontFamily {
    enum class Kind { Proportional, Monospace, Named };
    Kind kind = Kind::Proportional;
    std::string name;  // only for Named

    static FontFamily proportional() { return {Kind::Proportional, {}}; }
    static FontFamily monospace() { return {Kind::Monospace, {}}; }
    static FontFamily named(std::string n) { return {Kind::Named, std::move(n)}; }

    friend auto operator<=>(const FontFamily&, const FontFamily&) = default;
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// A family at a size in logical points.
struct FontId {
    float size = 12.0f;
    FontFamily family;

    friend auto operator<=>(const FontId&, const FontId&) = default;
    friend bool operator==(const FontId&, const FontId&) = default;
};

// One font file held in memory for the life of the program (embedded data).
struct FontData {
    std::span<const unsigned char> bytes;  // empty: the toolkit's built-in default font
    int index = 0;                         // face in a collection
    float scale = 1.0f;
    ImVec2 offset{0, 0};
    const ImWchar* ranges = nullptr;  // code points to load; nullptr: basic Latin and Latin-1
};

// Fonts by name and the families built from them. The first font of a family that has a glyph draws it.
struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<FontFamily, std::vector<std::string>> families;

    // The built-in default font alone, first in both the proportional and the monospace family.
    static FontDefinitions defaults();
};

// Every code point a font file's own character map has (as far as ImWchar reaches), zero-terminated; read once
// per file and kept for the life of the program.
const ImWchar* font_glyph_ranges(std::span<const unsigned char> bytes, int index = 0);

// Code point ranges, zero-terminated, for the private-use icon fonts and for the symbol fallback (the marks the
// program draws itself, the punctuation, currency, arrow and box-drawing blocks and the check, ballot and
// warning marks of log text: all of its symbols would double the atlas and its build time at start).
const ImWchar* private_use_glyph_ranges();
const ImWchar* symbol_glyph_ranges();

// The fonts of one atlas: which (family, size) pairs exist, and the pairs asked for but not built yet.
class Fonts {
public:
    void set_definitions(FontDefinitions defs);
    const FontDefinitions& definitions() const { return defs_; }

    // Puts a font into every atlas built from now on.
    void want(const FontId& id) {
        if (defs_.families.count(id.family) && wanted_.insert(id).second) dirty_ = true;
    }

    // The font for `id`; when it is not built yet, it is queued for the next build and the closest built
    // font of the family (else any font) stands in.
    ImFont* get(const FontId& id);
    bool needs_rebuild(float pixels_per_point) const;

    // Clears `atlas` and builds every wanted font rasterised at `pixels_per_point` pixels per point.
    void build(ImFontAtlas& atlas, float pixels_per_point);

    float pixels_per_point() const { return built_ppp_; }
    size_t built_count() const { return built_.size(); }

private:
    FontDefinitions defs_;
    std::set<FontId> wanted_;
    std::map<FontId, ImFont*> built_;
    float built_ppp_ = 0.0f;
    bool dirty_ = true;
};

}  // namespace trelvan::kit
