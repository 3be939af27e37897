#pragma once

#include <string>
#include <string_view>

namespace trelvan::utf8 {

bool is_valid(std::string_view text);

// Replaces each invalid sequence by U+FFFD (one per maximal invalid subpart), keeping every valid byte.
std::string to_valid(std::string_view text);

// Makes `text` valid UTF-8 in place; returns false when it had to replace something.
bool make_valid(std::string& text);

// The lower-case form of each code point (invalid bytes are kept as they are), for matching without case.
std::string to_lower(std::string_view text);

}  // namespace trelvan::utf8
