#pragma once

#include <functional>
#include <string>

#include "kit/context.hpp"
#include "kit/widgets.hpp"

namespace trelvan::kit {

// Opens an http(s) address in the user's browser the desktop way: xdg-open, spawned without a shell, or GTK's
// URI launcher when xdg-open cannot be started. Any other address is refused (and logged).
void open_url(const std::string& url);

// Replaces what open_url does (tests record the addresses instead); an empty function restores the desktop's.
void set_url_opener(std::function<void(const std::string&)> opener);

// Text in the style's link colour, underlined under the pointer; true when clicked.
bool link(Context& ctx, const RichText& text);

}  // namespace trelvan::kit
