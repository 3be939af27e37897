/*
 * Finds system fonts for code points the embedded fonts cannot draw, and maps font files into
 * memory. `system_fonts_for` asks fontconfig for scalable fonts in sans-serif order. It then hands
 * each code point to the first font that has it, stopping when all are covered or four fonts are
 * found. `map_font_file` keeps each file's bytes in a process-wide cache under a mutex, so
 * repeated atlas builds reuse one mapping per path.
 */
#include "kit/system_fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>

#include "core/base/logging.hpp"

namespace trelvan::kit {
namespace {

auto logger() {
    return logging::get("trelvan::kit::fonts");
}

// A few fonts cover any mix of scripts; more would only slow every build.
constexpr size_t kMaxFonts = 4;

}  // namespace

std::vector<SystemFont> system_fonts_for(const std::vector<uint32_t>& code_points) {
    std::vector<SystemFont> found;
    if (code_points.empty()) return found;
    // The wanted character set steers the sort towards fonts that cover these code points.
    FcCharSet* wanted = FcCharSetCreate();
    for (uint32_t c : code_points) FcCharSetAddChar(wanted, c);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration's and fontconfig's default substitutions fill in the pattern before
    // sorting, as a normal match would.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimming is off, so every font comes back in preference order, not only those that add
    // coverage.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    std::vector<uint32_t> left = code_points;
    for (int i = 0; sorted && i < sorted->nfont && !left.empty() && found.size() < kMaxFonts; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // A font that does not state whether it is scalable is kept.
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        SystemFont sf;
        std::vector<uint32_t> rest;
        // Splits what is still missing into what this font has and what is left for the fonts
        // after it, so no code point is given to two fonts.
        for (uint32_t c : left) (FcCharSetHasChar(has, c) ? sf.code_points : rest).push_back(c);
        // A font that adds nothing is skipped and does not count towards the limit.
        if (sf.code_points.empty()) continue;
        int index = 0;
        // The return is ignored; a font without a face index keeps 0.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Copied into the string before the font set that owns it is destroyed below.
        sf.path = reinterpret_cast<const char*>(file);
        sf.index = index;
        left = std::move(rest);
        SPDLOG_LOGGER_DEBUG(logger(), "System font {} (face {}) draws {} code points the embedded fonts lack", sf.path,
                            sf.index, sf.code_points.size());
        found.push_back(std::move(sf));
    }
    if (!left.empty())
        SPDLOG_LOGGER_DEBUG(logger(), "No font of the system draws {} code points (the first U+{:04X})", left.size(),
                            left.front());
    // The patterns in `sorted` belong to the set and go with it.
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    return found;
}

std::span<const unsigned char> map_font_file(const std::string& path) {
    static std::mutex mutex;
    // Failed paths are cached too, as an empty span, so each path is tried and warned about once.
    static std::map<std::string, std::span<const unsigned char>> mapped;
    std::lock_guard lock(mutex);
    if (auto it = mapped.find(path); it != mapped.end()) return it->second;
    std::span<const unsigned char> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        // The mapping is never unmapped. It stays valid after the descriptor is closed below.
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) bytes = {static_cast<const unsigned char*>(p), static_cast<size_t>(st.st_size)};
    }
    if (fd >= 0) ::close(fd);
    if (bytes.empty()) SPDLOG_LOGGER_WARN(logger(), "Could not read the font file {}", path);
    mapped.emplace(path, bytes);
    return bytes;
}

}  // namespace trelvan::kit
