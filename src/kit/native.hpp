#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "kit/app.hpp"

namespace trelvan::kit {

struct IconData {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct NativeOptions {
    float inner_width = 1600.0f;  // logical points; a stored size wins
    float inner_height = 800.0f;
    std::optional<IconData> icon;
    bool centered = false;                        // on the primary monitor, at every start
    std::optional<Clock::time_point> started_at;  // for the start-up time in the log
};

// Initialises GTK for the file dialogs, once, on the UI thread; false when it cannot run.
bool ensure_gtk();

// Opens the window titled `app_name`, opens the storage in the data directory, runs `creator` and then
// the frames until the window closes, saves one last time and returns. Frames are drawn only for input, a
// repaint request or a running animation.
Status run_native(const std::string& app_name, NativeOptions options, AppCreator creator);

}  // namespace trelvan::kit
