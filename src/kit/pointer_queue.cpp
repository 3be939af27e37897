#include "kit/pointer_queue.hpp"

namespace trelvan::kit {

void PointerQueue::move(float x, float y) {
    last_ = ImVec2(x, y);
    // Moves in a row need only their last place.
    if (!events_.empty() && !events_.back().is_button)
        events_.back().pos = last_;
    else
        events_.push_back(Event{false, last_, 0, false});
}

void PointerQueue::leave() {
    move(-FLT_MAX, -FLT_MAX);
}

void PointerQueue::button(int button, bool down) {
    if (button < 0 || button >= kButtons) return;
    events_.push_back(Event{true, last_, button, down});
}

bool PointerQueue::feed(ImGuiIO& io) {
    bool moved = false;
    while (!events_.empty()) {
        const Event& e = events_.front();
        if (e.is_button) {
            // A frame must first have seen the pointer where the press or release happened.
            if (moved) break;
            pos_ = e.pos;
            down_[e.button] = e.down;
            events_.pop_front();
            break;
        }
        moved = moved || e.pos.x != pos_.x || e.pos.y != pos_.y;
        pos_ = e.pos;
        known_ = true;
        events_.pop_front();
    }
    if (known_) io.MousePos = pos_;
    for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = down_[b];
    return !events_.empty();
}

}  // namespace trelvan::kit
