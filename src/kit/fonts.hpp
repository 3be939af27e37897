#pragma once

#include <array>
#include <compare>
#include <cstdint>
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
    const ImWchar* ranges = nullptr;  // the code points this font may draw, zero-terminated; nullptr: all it has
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
// warning marks of log text, the replacement mark; its letters are left to the text fonts and the system's).
const ImWchar* private_use_glyph_ranges();
const ImWchar* symbol_glyph_ranges();

// A set of the code points the toolkit can draw (16 bits), one bit each.
class CodePointSet {
public:
    bool contains(ImWchar c) const { return (bits_[c >> 6] >> (c & 63)) & 1u; }
    // True when `c` was not in the set.
    bool insert(ImWchar c) {
        const uint64_t bit = uint64_t{1} << (c & 63);
        const bool added = !(bits_[c >> 6] & bit);
        bits_[c >> 6] |= bit;
        return added;
    }
    void insert_ranges(const ImWchar* ranges);
    // The members as zero-terminated ranges, only those inside `within` (zero-terminated ranges) when given.
    std::vector<ImWchar> ranges(const ImWchar* within = nullptr) const;

private:
    std::array<uint64_t, 1024> bits_{};
};

// The code points every atlas starts with: basic Latin, Latin-1, the ellipsis of cut texts and the replacement
// mark, which the toolkit draws for a code point no font has.
const ImWchar* initial_glyph_ranges();

// The fonts of one atlas: which (family, size) pairs exist, and the pairs asked for but not built yet. The atlas
// holds only the code points that text asked for; text drawn with others queues them for the next build, which
// takes each from the first font of the family that has it, then from the system's fonts.
class Fonts {
public:
    Fonts();

    void set_definitions(FontDefinitions defs);
    const FontDefinitions& definitions() const { return defs_; }

    // Puts a font into every atlas built from now on.
    void want(const FontId& id) {
        if (defs_.families.count(id.family) && wanted_.insert(id).second) dirty_ = true;
    }

    // The font for `id`; when it is not built yet, it is queued for the next build and the closest built
    // font of the family (else any font) stands in.
    ImFont* get(const FontId& id);
    bool needs_rebuild(float pixels_per_point) const { return needs_glyphs() || pixels_per_point != built_ppp_; }
    // A font or code point is missing (not just the scale changed).
    bool needs_glyphs() const { return dirty_ || !pending_.empty(); }

    // Notes the code points of UTF-8 text being drawn; those not in the atlas come with the next build.
    void note_text(const char* begin, const char* end);
    // Puts code points (zero-terminated ranges) into every atlas from the next build on: the program's own marks
    // and icons, so that no window shows them as replacement marks when it first opens.
    void add_code_points(const ImWchar* ranges);
    bool has_glyph_requests() const { return !pending_.empty(); }
    // Whether the system's fonts are asked for code points the embedded fonts lack (on by default).
    void set_system_fallback(bool on) { system_fallback_ = on; }

    // Clears `atlas` and builds every wanted font rasterised at `pixels_per_point` pixels per point.
    void build(ImFontAtlas& atlas, float pixels_per_point);

    float pixels_per_point() const { return built_ppp_; }
    size_t built_count() const { return built_.size(); }
    size_t build_count() const { return builds_; }

private:
    void add_system_fonts();

    FontDefinitions defs_;
    std::set<FontId> wanted_;
    std::map<FontId, ImFont*> built_;
    float built_ppp_ = 0.0f;
    bool dirty_ = true;
    size_t builds_ = 0;
    CodePointSet seen_;  // in the atlas or queued for it
    std::vector<ImWchar> pending_;
    std::vector<ImWchar> requested_;                 // the atlas's code points as ranges, zero-terminated
    std::vector<std::vector<ImWchar>> font_ranges_;  // each font's share of them, alive while the atlas is
    // Code points beyond what the embedded fonts have, already looked up among the system's fonts.
    CodePointSet looked_up_;
    std::vector<CodePointSet> embedded_coverage_;  // per text family, made on the first look-up
    bool system_fallback_ = true;
};

}  // namespace trelvan::kit
