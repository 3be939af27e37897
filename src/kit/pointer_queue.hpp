#pragma once

#include <deque>

#include <imgui.h>

namespace trelvan::kit {

// The pointer's events as the window system delivers them, kept until frames have seen them. The toolkit reads
// the pointer only as a place and buttons held at a frame's start, so a tap whose press and release (and the move
// before them) arrive between two frames would be seen at a place no frame had hovered yet, or not at all. Each
// frame is given the moves up to the next press or release, and at most one press or release, at the place where
// the pointer was when it came; a move waits for the frame after a press or release.
class PointerQueue {
public:
    static constexpr int kButtons = 5;

    void move(float x, float y);
    // The pointer left the window: no place until it comes back.
    void leave();
    void button(int button, bool down);

    // Sets this frame's pointer place and buttons in `io`; true when events are left for the frames after.
    bool feed(ImGuiIO& io);
    bool empty() const { return events_.empty(); }

private:
    struct Event {
        bool is_button = false;
        ImVec2 pos;
        int button = 0;
        bool down = false;
    };
    std::deque<Event> events_;
    ImVec2 last_{-FLT_MAX, -FLT_MAX};  // of the events taken in
    ImVec2 pos_{-FLT_MAX, -FLT_MAX};   // as fed
    bool known_ = false;               // a place came from the window system
    bool down_[kButtons] = {};
};

}  // namespace trelvan::kit
