#pragma once

#include "kit/context.hpp"

namespace trelvan::shell {

class Pelmo;

// The shortcut texts the menus show; the frame loop handles the keys themselves.
inline constexpr const char* kOpenShortcut = "Ctrl+O";
inline constexpr const char* kCloseTabShortcut = "Ctrl+W";
inline constexpr const char* kSidebarShortcut = "Ctrl+1";
inline constexpr const char* kZoomInShortcut = "Ctrl+Plus";
inline constexpr const char* kZoomOutShortcut = "Ctrl+Minus";

// The "File", "View" and "Help" menus, drawn into the top panel.
void show_menu_bar(kit::Context& ctx, Pelmo& pelmo);

}  // namespace trelvan::shell
