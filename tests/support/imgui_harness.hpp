#pragma once

// A headless driver for real toolkit frames: a GUI context without a window, its font atlas built, and
// mouse, keys and text fed in between frames. Header-only so the core's test support stays free of it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/context.hpp"
#include "kit/input.hpp"

namespace trelvan::testing {

class ImGuiHarness {
public:
    explicit ImGuiHarness(float width = 1600.0f, float height = 800.0f) : size_(width, height) {
        ImGui::SetCurrentContext(ctx.imgui());
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        const std::pair<ImGuiKey, int> keys[] = {
            {ImGuiKey_Tab, kit::key::Tab},
            {ImGuiKey_LeftArrow, kit::key::Left},
            {ImGuiKey_RightArrow, kit::key::Right},
            {ImGuiKey_UpArrow, kit::key::Up},
            {ImGuiKey_DownArrow, kit::key::Down},
            {ImGuiKey_PageUp, kit::key::PageUp},
            {ImGuiKey_PageDown, kit::key::PageDown},
            {ImGuiKey_Home, kit::key::Home},
            {ImGuiKey_End, kit::key::End},
            {ImGuiKey_Delete, kit::key::Delete},
            {ImGuiKey_Backspace, kit::key::Backspace},
            {ImGuiKey_Enter, kit::key::Enter},
            {ImGuiKey_Escape, kit::key::Escape},
            {ImGuiKey_A, kit::key::A},
            {ImGuiKey_C, kit::key::C},
            {ImGuiKey_V, kit::key::V},
            {ImGuiKey_X, kit::key::X},
            {ImGuiKey_Y, kit::key::Y},
            {ImGuiKey_Z, kit::key::Z},
        };
        for (auto [k, v] : keys) io.KeyMap[k] = v;
        // As the renderer does: the atlas gets a texture of its own, so text drawn with a font whose texture is
        // not the draw list's current one fails the toolkit's check here as it does in the window.
        ctx.set_font_upload([] { ImGui::GetIO().Fonts->SetTexID(kFontTexture); });
    }

    static inline ImTextureID const kFontTexture = reinterpret_cast<ImTextureID>(intptr_t{0x7e57});

    // One frame: input of the frame, begin, `ui`, end. Keys pressed with press() are released afterwards.
    void frame(const std::function<void(kit::Context&)>& ui = {}) {
        begin();
        if (ui) ui(ctx);
        end();
    }

    // One frame with `ui` inside a plain window of `size` at the top left corner, as the program's panes sit.
    void host_frame(ImVec2 size, const std::function<void(kit::Context&)>& ui) {
        frame([&](kit::Context& c) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ui(c);
            ImGui::End();
        });
    }

    void begin(std::vector<kit::DroppedFile> dropped = {}) {
        ImGui::SetCurrentContext(ctx.imgui());
        // As the window's loop: a request made before this frame is answered by it.
        ctx.repainter().take_request();
        kit::FrameInput in;
        in.screen_size_px = size_;
        in.dropped_files = std::move(dropped);
        in.key_presses = std::exchange(taps_, {});
        ctx.begin_frame(std::move(in));
    }
    void end() {
        ctx.end_frame();
        release_keys();
    }

    // The frames the window's loop draws without input after the last frame: one for each repaint request
    // made during the frame before (at most `max`). Returns how many.
    int idle(const std::function<void(kit::Context&)>& ui = {}, int max = 60) {
        int n = 0;
        while (n < max && ctx.repainter().take_request()) {
            frame(ui);
            ++n;
        }
        return n;
    }

    // Input reaching the window: its frame, one more, then those the loop draws without input.
    void input_frames(const std::function<void(kit::Context&)>& ui) {
        frame(ui);
        frame(ui);
        idle(ui);
    }
    // A click as a person or a tool makes it: the pointer comes to rest at `at`, then the press and the release
    // arrive between two frames (one frame sees the button down, the next up), then the loop goes idle.
    void quick_click(ImVec2 at, const std::function<void(kit::Context&)>& ui, int button = 0) {
        mouse_move(at.x, at.y);
        input_frames(ui);
        mouse_button(button, true);
        frame(ui);
        mouse_button(button, false);
        frame(ui);
        idle(ui);
    }

    void set_delta_time(float seconds) { ImGui::GetIO().DeltaTime = seconds; }
    // The window's size in pixels from the next frame on.
    void set_screen_size(ImVec2 px) { size_ = px; }
    void mouse_move(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void mouse_button(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }
    // Moves, presses and releases the left button over two frames.
    void click(float x, float y, const std::function<void(kit::Context&)>& ui) {
        mouse_move(x, y);
        frame(ui);
        mouse_button(0, true);
        frame(ui);
        mouse_button(0, false);
        frame(ui);
    }
    // Holds `key` (and the modifiers) down for the next frame only.
    void press(int key, kit::Modifiers mods = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        io.KeyCtrl = mods.ctrl;
        io.KeyShift = mods.shift;
        io.KeyAlt = mods.alt;
        pressed_.push_back(key);
    }
    // `times` quick presses of `key` between two frames: the toolkit sees the key down once in the next frame,
    // the frame's input lists every press.
    void tap(int key, kit::Modifiers mods, int times) {
        press(key, mods);
        for (int i = 0; i < times; ++i) taps_.push_back(kit::KeyPress{key, mods});
    }
    void type_text(const std::string& utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str()); }

    ImGuiWindow* window(const char* name) const { return ImGui::FindWindowByName(name); }

    kit::Context ctx;

private:
    void release_keys() {
        ImGuiIO& io = ImGui::GetIO();
        for (int k : pressed_) io.KeysDown[k] = false;
        pressed_.clear();
        io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    }

    ImVec2 size_;
    std::vector<int> pressed_;
    std::vector<kit::KeyPress> taps_;
};

}  // namespace trelvan::testing
