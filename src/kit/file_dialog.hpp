#pragma once

#include <filesystem>
#include <optional>

// The desktop's own file chooser, modal on the UI thread.
namespace trelvan::kit::file_dialog {

// One existing file: no filter, start folder, title or parent window. None when cancelled or when the
// desktop's toolkit is unavailable.
std::optional<std::filesystem::path> pick_file();

// A file to save to: one filter named `filter_name` for files ending in ".`extension`", a question before an
// existing file is overwritten, nothing preset. None when cancelled or when the desktop's toolkit is unavailable.
std::optional<std::filesystem::path> save_file(const char* filter_name, const char* extension);

}  // namespace trelvan::kit::file_dialog
