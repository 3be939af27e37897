#pragma once

#include <string>
#include <string_view>

namespace trelvan::utf8 {

bool is_valid(std::string_view text);

// Replaces each invalid sequence by U+FFFD (one per maximal invalid subpart), keeping every valid byte.
std::string to_valid(std::string_view text);

// Makes `text` valid UTF-8 in place; returns false when it had to replace something.
bool make_valid(std::string& text);

}  // namespace trelvan::utf8
