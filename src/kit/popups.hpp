#pragma once

#include <imgui.h>

// Popups, menus, combo lists and hover texts, opened with the active style's menu margin (the toolkit gives every
// window one padding; our windows keep the window margin). Each returns what the toolkit's call of the same kind
// returns, and is ended with the toolkit's matching End call.
namespace trelvan::kit {

bool begin_popup(const char* id, ImGuiWindowFlags flags = 0);
bool begin_popup(ImGuiID id, ImGuiWindowFlags flags);
bool begin_popup_context_item(const char* id);
bool begin_menu(const char* label);
// The list's sides keep the toolkit's frame padding; its top and bottom get the menu margin.
bool begin_combo(const char* label, const char* preview);
void begin_tooltip();
// A hover text for the last item while it is hovered.
void hover_text(const char* text);
// Escape closes the topmost open menu, popup or combo list, as desktop menus do, and is not seen as pressed by
// anything else in this frame. A text edit that has the keyboard takes the Escape itself. Call after NewFrame.
bool close_popup_on_escape();

}  // namespace trelvan::kit
