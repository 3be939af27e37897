/*
 * Tests the kit Context through an ImGui harness that runs frames with simulated keys, mouse input
 * and dropped files. It covers shortcut consumption, Ctrl zoom steps and font scaling, the
 * Repainter's wake-ups and deadlines, and the follow-up frames asked for after a UI change. It
 * also covers per-frame dropped files and close requests, the clipboard and the active theme. Most
 * tests read the Repainter after a frame: take_request reports whether a new frame was asked for
 * and clears that request, so tests call it once to drain earlier requests before checking the
 * next frame.
 */
#include "kit/context.hpp"

#include <atomic>
#include <functional>
#include <utility>
#include <thread>

#include <gtest/gtest.h>

#include "kit/input.hpp"
#include "kit/toasts.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using testing::ImGuiHarness;

TEST(Shortcut, IsTakenOnceAndOnlyWithItsModifiers) {
    struct Case {
        Modifiers held;
        bool expected;
    };
    const Case cases[] = {{kCtrl, true},
                          {Modifiers{}, false},
                          {Modifiers{true, true, false}, false},
                          {Modifiers{true, false, true}, false}};
    // Each case gets a new harness, so no pressed key or consumed shortcut carries over.
    for (const Case& c : cases) {
        ImGuiHarness h;
        h.press(key::O, c.held);
        bool first = false, second = true, widget_saw = true;
        h.frame([&](Context& ctx) {
            // Only the exact kCtrl set takes the shortcut, and only on the first call in a frame;
            // the second call must fail.
            first = ctx.consume_shortcut(kCtrl, key::O);
            second = ctx.consume_shortcut(kCtrl, key::O);
            widget_saw = ImGui::IsKeyPressed(key::O);
        });
        EXPECT_EQ(first, c.expected);
        EXPECT_FALSE(second);
        if (c.expected) {
            EXPECT_FALSE(widget_saw) << "a consumed shortcut reaches no widget";
        }
    }
}

TEST(Zoom, CtrlPlusAndMinusStepTheScaleAndRebuildTheFonts) {
    ImGuiHarness h;
    h.frame();
    // At zoom 1, a point is one pixel.
    EXPECT_FLOAT_EQ(h.ctx.fonts().pixels_per_point(), 1.0f);

    h.press(key::Equal, Modifiers{true, true, false});  // Ctrl+Plus on a US layout
    h.frame();
    EXPECT_FLOAT_EQ(h.ctx.zoom_factor(), 1.1f);
    h.frame();
    // The fonts take the new scale one frame after the zoom changes.
    EXPECT_FLOAT_EQ(h.ctx.fonts().pixels_per_point(), 1.1f);
    // The layout keeps working in points: the drawing area shrinks by the scale.
    EXPECT_NEAR(ImGui::GetIO().DisplaySize.x, 1600.0f / 1.1f, 0.01f);

    // Each Ctrl+Minus steps down by 0.1, so three presses take 1.1 to 0.8.
    for (int i = 0; i < 3; ++i) {
        h.press(key::Minus, kCtrl);
        h.frame();
    }
    EXPECT_FLOAT_EQ(h.ctx.zoom_factor(), 0.8f);
}

TEST(Zoom, EveryQuickPressBetweenTwoFramesIsOneStep) {
    struct Case {
        int key;
        Modifiers mods;
        int presses;
        float zoom;
    };
    const Case cases[] = {
        {key::Minus, kCtrl, 4, 0.6f},
        {key::KpSubtract, kCtrl, 2, 0.8f},
        {key::Equal, Modifiers{true, true, false}, 3, 1.3f},
        {key::KpAdd, kCtrl, 1, 1.1f},
        {key::Minus, Modifiers{false, false, false}, 3, 1.0f},  // no Ctrl: no zoom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ImGuiHarness h;
        h.frame();
        // tap presses the key the given number of times before the next frame, and each press
        // counts: four Ctrl+Minus from 1.0 give 0.6, and three Ctrl+Plus give 1.3.
        h.tap(c.key, c.mods, c.presses);
        h.frame();
        EXPECT_FLOAT_EQ(h.ctx.zoom_factor(), c.zoom);
        // The key seen down once is not counted again in the next frame.
        h.frame();
        EXPECT_FLOAT_EQ(h.ctx.zoom_factor(), c.zoom);
    }
}

TEST(Repainter, RequestFromAnotherThreadWakesTheLoop) {
    Context ctx;
    std::atomic<int> wakes{0};
    ctx.repainter().set_waker([&] { ++wakes; });
    // The thread gets a copy of the repainter, yet its request is seen through ctx, so the copy
    // shares the request state and the waker.
    std::thread t([r = ctx.repainter()] { r.request(); });
    t.join();
    // The waker runs once for the one request.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(ctx.repainter().take_request());
    // take_request clears the request, so a second call reports none.
    EXPECT_FALSE(ctx.repainter().take_request());
}

TEST(Repainter, KeepsTheEarliestDeadline) {
    Context ctx;
    const auto before = Clock::now();
    ctx.request_repaint_after(std::chrono::seconds(5));
    ctx.request_repaint_after(std::chrono::seconds(1));
    ctx.request_repaint_after(std::chrono::seconds(3));
    auto d = ctx.repainter().deadline();
    ASSERT_TRUE(d);
    // Of the 5, 1 and 3 second requests, the 1-second deadline is kept, so it lies less than 2
    // seconds ahead.
    EXPECT_LT(*d - before, std::chrono::seconds(2));
    // Clearing up to the kept deadline leaves none.
    ctx.repainter().clear_deadline_until(*d);
    EXPECT_FALSE(ctx.repainter().deadline());
}

// A popup is measured hidden in the frame that opens it; the frame that shows it must be asked for.
TEST(Repainter, AWindowStillMeasuringItselfAsksForTheNextFrame) {
    ImGuiHarness h;
    auto ui = [](bool open) {
        return [open](Context&) {
            ImGui::Begin("host");
            if (open) ImGui::OpenPopup("menu");
            if (ImGui::BeginPopup("menu")) {
                ImGui::TextUnformatted("entry");
                ImGui::EndPopup();
            }
            ImGui::End();
        };
    };
    // Requests from the settling frames are drained, so the next checks see only one frame's
    // request.
    for (int i = 0; i < 3; ++i) h.frame(ui(false));  // the host window appears and settles
    (void)h.ctx.repainter().take_request();
    h.frame(ui(false));
    EXPECT_FALSE(h.ctx.repainter().take_request()) << "an idle frame asks for nothing";
    h.frame(ui(true));
    // The frame that opens the popup asks for another frame.
    EXPECT_TRUE(h.ctx.repainter().take_request());
    for (int i = 0; i < 3; ++i) h.frame(ui(false));
    (void)h.ctx.repainter().take_request();
    h.frame(ui(false));
    EXPECT_FALSE(h.ctx.repainter().take_request()) << "once shown, the popup asks for nothing";
}

// A frame that changed what is open, focused or active is followed by frames, without input, until nothing changes.
TEST(Settle, AChangeIsShownWithoutInputAndAStillWindowAsksForNothing) {
    struct State {
        bool open_popup = false, close_popup = false, window = true, focus = false;
    };
    ImGuiID field_id = 0;
    bool popup_open = false;
    // Each case sets one change and leaves the other fields at their defaults, so the side window
    // stays shown unless a case turns it off.
    const struct {
        const char* what;
        State change;
        std::function<bool()> shown;
    } cases[] = {
        {"a popup opened", {.open_popup = true}, [&] { return popup_open; }},
        {"a popup closed", {.close_popup = true}, [&] { return !popup_open; }},
        {"a window closed", {.window = false}, [] { return !ImGui::FindWindowByName("side")->Active; }},
        {"a focus request", {.focus = true}, [&] { return ImGui::GetActiveID() == field_id; }},
    };
    for (const auto& c : cases) {
        ImGuiHarness h;
        State st;
        char text[32] = {};
        auto ui = [&](Context&) {
            ImGui::Begin("host");
            // std::exchange makes each request one-shot: it acts in one frame and then resets.
            if (std::exchange(st.open_popup, false)) ImGui::OpenPopup("menu");
            popup_open = ImGui::IsPopupOpen("menu");
            if (ImGui::BeginPopup("menu")) {
                ImGui::TextUnformatted("entry");
                if (std::exchange(st.close_popup, false)) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            if (std::exchange(st.focus, false)) ImGui::SetKeyboardFocusHere();
            // Taken in the host window before InputText, this ID matches the field's own ID.
            field_id = ImGui::GetID("##field");
            ImGui::InputText("##field", text, sizeof text);
            ImGui::End();
            if (st.window) {
                ImGui::Begin("side");
                ImGui::TextUnformatted("side");
                ImGui::End();
            }
        };
        for (int i = 0; i < 3; ++i) h.frame(ui);
        h.idle(ui);
        // A popup must be open before it can be closed, so this case opens and settles it first.
        if (c.change.close_popup) {
            st.open_popup = true;
            h.frame(ui);
            h.idle(ui);
        }
        h.frame(ui);
        // A frame with no change must ask for nothing.
        EXPECT_FALSE(h.ctx.repainter().take_request()) << c.what << ": a still frame asks for nothing";
        st = c.change;
        h.frame(ui);
        // Without new input, idle must still run at least one frame for the change to be shown.
        EXPECT_GT(h.idle(ui), 0) << c.what;
        EXPECT_TRUE(c.shown()) << c.what;
        h.frame(ui);
        EXPECT_FALSE(h.ctx.repainter().take_request()) << c.what << ": still again";
    }
}

TEST(Settle, AFocusFightStopsAskingAfterAFewFrames) {
    ImGuiHarness h;
    auto ui = [](Context&) {
        ImGui::Begin("host");
        // Static buffers keep their text across frames.
        static char a[8], b[8];
        // Both fields request focus every frame, so focus keeps changing between them.
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##a", a, sizeof a);
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##b", b, sizeof b);
        ImGui::End();
    };
    h.frame(ui);
    // With a cap of 100 frames, the requests must stop within 20.
    EXPECT_LT(h.idle(ui, 100), 20);
}

TEST(Settle, AToastAddedBetweenFramesAsksForTheFrameThatShowsIt) {
    ImGuiHarness h;
    Toasts toasts;
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    (void)h.ctx.repainter().take_request();
    // Adding a toast outside a frame asks for a frame at once.
    toasts.info("saved");
    EXPECT_TRUE(h.ctx.repainter().take_request());
}

TEST(Frame, DroppedFilesLastOneFrame) {
    ImGuiHarness h;
    // The entry with no path still counts as a dropped file.
    h.begin({DroppedFile{"/tmp/a.log"}, DroppedFile{std::nullopt}});
    EXPECT_EQ(h.ctx.dropped_files().size(), 2u);
    h.end();
    // Files are given only to the frame that was begun with them.
    h.frame([](Context& ctx) { EXPECT_TRUE(ctx.dropped_files().empty()); });
}

TEST(Frame, SendCloseIsSeenAfterTheFrameOnly) {
    ImGuiHarness h;
    h.frame([](Context& ctx) { ctx.send_close(); });
    EXPECT_TRUE(h.ctx.close_requested());
    h.frame();
    // The close request is cleared by the next frame.
    EXPECT_FALSE(h.ctx.close_requested());
}

TEST(Clipboard, CopiedTextCanBePastedBack) {
    ImGuiHarness h;
    h.frame([](Context& ctx) { ctx.copy_text("line 42: error"); });
    EXPECT_STREQ(ImGui::GetClipboardText(), "line 42: error");
}

TEST(Theme, TheActiveStyleDrawsTheFrame) {
    ImGuiHarness h;
    Style light;
    light.visuals = Visuals::light();
    light.visuals.window_fill = Color32{1, 2, 3, 255};
    // The style is set for the Light theme and then made active, so the frame applies its window
    // fill.
    h.ctx.set_style_of(Theme::Light, light);
    h.ctx.set_theme(Theme::Light);
    h.frame();
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // ImGui stores colours in the range 0 to 1, so they are scaled back to bytes.
    EXPECT_NEAR(bg.x * 255, 1, 0.01);
    EXPECT_NEAR(bg.z * 255, 3, 0.01);
}

}  // namespace
}  // namespace trelvan::kit
