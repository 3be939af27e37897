#pragma once

#include <filesystem>
#include <optional>

// The desktop's own file chooser, modal on the UI thread.
namespace trelvan::kit::file_dialog {

// One existing file: no filter, start folder, title or parent window. None when cancelled or when the
// desktop's toolkit is unavailable.
std::optional<std::filesystem::path> pick_file();

}  // namespace trelvan::kit::file_dialog
