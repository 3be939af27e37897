/*
 * Tests how Escape is routed when popups are open: each press closes only the topmost popup, and
 * the host window sees the key only once nothing is open. PopupWindow is the UI drawn each frame,
 * and each of its flags opens one popup in the next frame it draws. open_popups reads the depth of
 * ImGui's open popup stack, which the test checks after each press.
 */
#include "kit/popups.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using testing::ImGuiHarness;

// A window with a context menu holding a submenu, and a combo list; `escape_seen` counts the frames in
// which the window itself saw Escape pressed, as a window that closes on Escape would.
struct PopupWindow {
    bool open_menu = false, open_sub = false, open_combo = false;
    int escape_seen = 0;
    void operator()(Context&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // With repeat off, IsKeyPressed counts only the frame of the press and not key repeat, so
        // one press adds at most one.
        if (ImGui::IsKeyPressed(key::Escape, false)) ++escape_seen;
        if (std::exchange(open_menu, false)) ImGui::OpenPopup("menu");
        if (begin_popup("menu")) {
            if (std::exchange(open_sub, false)) ImGui::OpenPopup("sub");
            // The submenu is opened inside "menu", so it stacks above it.
            if (begin_popup("sub")) ImGui::EndPopup();
            ImGui::EndPopup();
        }
        if (std::exchange(open_combo, false)) ImGui::OpenPopup("##list");
        // This list is opened with plain ImGui::BeginPopup and not begin_popup, so the test also
        // covers popups the toolkit did not open.
        if (ImGui::BeginPopup("##list")) {
            ImGui::Selectable("one");
            ImGui::EndPopup();
        }
        ImGui::End();
    }
};

int open_popups() {
    return ImGui::GetCurrentContext()->OpenPopupStack.Size;
}

TEST(EscapeKey, ClosesTheTopmostPopupOnlyAndIsNotSeenBelowIt) {
    ImGuiHarness h;
    PopupWindow ui;
    ui.open_menu = true;
    h.frame(std::ref(ui));
    ui.open_sub = true;
    h.frame(std::ref(ui));
    // The submenu is requested in one frame and given another before the stack depth is counted.
    h.frame(std::ref(ui));
    ASSERT_EQ(open_popups(), 2);

    h.press(key::Escape);
    h.frame(std::ref(ui));
    // Two frames follow each press before the count is checked.
    h.frame(std::ref(ui));
    EXPECT_EQ(open_popups(), 1) << "the submenu goes first";
    h.press(key::Escape);
    h.frame(std::ref(ui));
    h.frame(std::ref(ui));
    EXPECT_EQ(open_popups(), 0);
    // Zero: neither press that closed a popup reached the host window.
    EXPECT_EQ(ui.escape_seen, 0) << "the window below does not close on the same press";

    h.press(key::Escape);
    h.frame(std::ref(ui));
    EXPECT_EQ(ui.escape_seen, 1) << "with nothing open, the window has it";

    ui.open_combo = true;
    h.frame(std::ref(ui));
    h.frame(std::ref(ui));
    ASSERT_EQ(open_popups(), 1);
    h.press(key::Escape);
    h.frame(std::ref(ui));
    // Only one frame follows this press before the check.
    EXPECT_EQ(open_popups(), 0) << "a combo list closes too";
}

}  // namespace
}  // namespace trelvan::kit
