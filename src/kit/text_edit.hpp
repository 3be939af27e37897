#pragma once

#include <string>

namespace trelvan::kit {

// A single-line text edit bound to `text`, `width` wide (the rest of the row when negative), with a grey hint
// while it is empty. True in the frame the text changed.
bool text_edit_singleline(const char* id, std::string& text, const char* hint, float width);

}  // namespace trelvan::kit
