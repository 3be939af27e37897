/*
 * Tests that PointerQueue spreads pointer events queued between two frames over successive frames,
 * with at most one press or release per frame, each at the place it happened. The first test
 * drains a queue into one ImGuiIO by calling feed until it returns false, and compares the
 * position and left-button state of each frame. The second drives a real popup menu through the
 * harness and checks that a tap arriving together with its move counts once, on the entry under
 * it.
 */
#include "kit/pointer_queue.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "kit/popups.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using testing::ImGuiHarness;

// The position and left-button state one frame was given; the defaulted equality lets EXPECT_EQ
// compare whole frames.
struct Seen {
    float x, y;
    bool down;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// What successive frames are given, until the queue is empty.
std::vector<Seen> frames_of(PointerQueue& q) {
    // One ImGuiIO is reused across calls, so any field that feed leaves alone keeps its value from
    // the previous frame.
    ImGuiIO io;
    std::vector<Seen> out;
    bool more = true;
    // The frame in which feed returns false is still recorded. The cap of 20 stops a queue that
    // never empties, so the size check fails instead of the test hanging.
    while (more && out.size() < 20) {
        more = q.feed(io);
        out.push_back(Seen{io.MousePos.x, io.MousePos.y, io.MouseDown[0]});
    }
    return out;
}

TEST(PointerQueue, EveryPressAndReleaseGetsAFrameAtThePlaceItHappened) {
    struct Case {
        const char* what;
        std::function<void(PointerQueue&)> events;
        std::vector<Seen> frames;
    };
    // In every expected list the first frame carries the move with the button still up, so the
    // press is seen where the pointer already is.
    const std::vector<Case> cases = {
        {"a tap arriving with its move",
         [](PointerQueue& q) { q.move(10, 20), q.button(0, true), q.button(0, false); },
         {{10, 20, false}, {10, 20, true}, {10, 20, false}}},
        {"moves in a row keep their last place",
         [](PointerQueue& q) { q.move(1, 1), q.move(5, 6), q.move(30, 40), q.button(0, true); },
         {{30, 40, false}, {30, 40, true}}},
        {"two taps",
         [](PointerQueue& q) {
             // The calls are joined by the comma operator, which runs them left to right, as
             // separate statements would.
             q.move(3, 3), q.button(0, true), q.button(0, false), q.button(0, true), q.button(0, false);
         },
         {{3, 3, false}, {3, 3, true}, {3, 3, false}, {3, 3, true}, {3, 3, false}}},
        {"a drag: the press where it began, then the move",
         [](PointerQueue& q) { q.move(3, 3), q.button(0, true), q.move(50, 3), q.button(0, false); },
         {{3, 3, false}, {3, 3, true}, {50, 3, true}, {50, 3, false}}},
    };
    for (const Case& c : cases) {
        PointerQueue q;
        c.events(q);
        const auto got = frames_of(q);
        // The sizes are asserted first so the loop below never indexes past either vector.
        ASSERT_EQ(got.size(), c.frames.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.frames[i]) << c.what << ", frame " << i;
    }
}

// A menu entry that the pointer reaches and taps between two frames, as a touchpad tap sends it: the tap counts,
// once, on that entry.
TEST(PointerQueue, ATapArrivingWithTheMoveOntoAMenuEntryCounts) {
    ImGuiHarness h(800, 600);
    PointerQueue q;
    std::vector<std::string> chosen;
    ImVec2 second_entry;
    bool reopen = true;
    auto ui = [&](Context&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // std::exchange reads reopen and clears it, so OpenPopup runs in one frame per request
        // only.
        if (std::exchange(reopen, false)) ImGui::OpenPopup("menu");
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        if (begin_popup("menu")) {
            for (const char* entry : {"First", "Second", "Third"}) {
                if (ImGui::MenuItem(entry)) chosen.push_back(entry);
                // The top-left of "Second" is kept as the target of the taps.
                if (std::string(entry) == "Second") second_entry = ImGui::GetItemRectMin();
            }
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    auto run = [&] {
        bool more = true;
        // At least six frames run, and more while feed still reports events, so every queued event
        // reaches a frame.
        for (int i = 0; i < 6 || more; ++i) {
            more = q.feed(ImGui::GetIO());
            h.frame(ui);
        }
    };
    q.move(300, 300);
    run();
    // A zero x means the menu never laid out "Second", and the taps below would miss it.
    ASSERT_GT(second_entry.x, 0.0f);
    for (int tap = 0; tap < 10; ++tap) {
        // Each tap lands 10 points in from the entry's left edge and 4 down, shifted one point
        // further right per tap.
        const float x = second_entry.x + 10.0f + float(tap), y = second_entry.y + 4.0f;
        q.move(x, y);
        q.button(0, true);
        q.button(0, false);
        run();
        // Exactly one choice per tap: the tap is neither lost nor counted twice.
        ASSERT_EQ(chosen.size(), 1u) << "tap " << tap;
        EXPECT_EQ(chosen[0], "Second");
        chosen.clear();
        // The menu is asked to open again and the pointer moved away, so each tap starts from the
        // same state.
        reopen = true;
        q.move(300, 300);
        run();
    }
}

}  // namespace
}  // namespace trelvan::kit
