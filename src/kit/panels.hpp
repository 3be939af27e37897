#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/base/color.hpp"

namespace trelvan::kit {

class Context;

// The frame of a panel: its fill and the margin between its edge and its contents.
struct PanelFrame {
    std::optional<Color32> fill;  // nullopt: the style's panel fill
    ImVec2 inner_margin{8, 2};
};

struct SidePanel {
    std::string id;
    bool resizable = true;
    float default_width = 200.0f;
    float min_width = 96.0f;
    float max_width = 1e6f;
    PanelFrame frame;
};

// Panels take their place from the part of the window the earlier panels of this frame left over; call
// the side and top panels first and the central panel last. Each draws its contents inside a toolkit window.
class Panels {
public:
    // The part of the window not yet taken by a panel this frame.
    ImRect remaining() const;

    void top(Context& ctx, const std::string& id, const PanelFrame& frame, const std::function<void()>& contents);

    // A panel along the left edge that slides in and out as `open` changes.
    void left(Context& ctx, const SidePanel& panel, bool open, const std::function<void()>& contents);

    void central(Context& ctx, const PanelFrame& frame, const std::function<void()>& contents);

    // Current width (without the animation) and how far the panel is open, 0..1.
    float width_of(const std::string& id) const;
    float openness_of(const std::string& id) const;

    // Called at the start of a frame by whoever owns the panels.
    void begin_frame();

private:
    struct SideState {
        float width = -1;
        float openness = -1;
    };
    struct TopState {
        float height = 0;
    };
    ImVec2 min_{0, 0}, max_{0, 0};
    std::map<std::string, SideState> sides_;
    std::map<std::string, TopState> tops_;
};

}  // namespace trelvan::kit
