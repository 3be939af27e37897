#pragma once

#include <chrono>
#include <thread>

namespace trelvan::testing {

// Polls `pred` every `poll` (a millisecond unless told) until it holds; false when `timeout` passes first.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace trelvan::testing
