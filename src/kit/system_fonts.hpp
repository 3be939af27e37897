#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The system's fonts, for the code points the embedded fonts lack.
namespace trelvan::kit {

struct SystemFont {
    std::string path;
    int index = 0;                      // face in a collection
    std::vector<uint32_t> code_points;  // of those asked for, the ones this font adds
};

// The system's fonts (fontconfig's sans-serif order) that together draw as many of `code_points` as the machine has
// fonts for, best match first; each adds some of them. Empty when no font has any.
std::vector<SystemFont> system_fonts_for(const std::vector<uint32_t>& code_points);

// A font file's bytes, mapped for the life of the program (the atlas reads them on every build); empty when it
// cannot be read.
std::span<const unsigned char> map_font_file(const std::string& path);

}  // namespace trelvan::kit
