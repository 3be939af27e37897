#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kit/fonts.hpp"
#include "kit/panels.hpp"
#include "kit/style.hpp"

namespace trelvan::kit {

using Clock = std::chrono::steady_clock;

// Animations draw at most about 30 frames a second.
inline constexpr Clock::duration kAnimationInterval = std::chrono::milliseconds(33);

// A repaint request that any thread may make; the window shell wakes its frame loop for it.
class Repainter {
public:
    struct State {
        std::atomic<bool> requested{false};
        std::mutex mutex;
        std::optional<Clock::time_point> deadline;
        std::function<void()> waker;  // wakes the frame loop; set by the window shell
    };

    Repainter() : state_(std::make_shared<State>()) {}
    explicit Repainter(std::shared_ptr<State> s) : state_(std::move(s)) {}

    void request() const;
    void request_after(Clock::duration d) const;

    // For the frame loop: whether a frame is due now (and clears the request), and when the next one is.
    bool take_request() const { return state_->requested.exchange(false); }
    std::optional<Clock::time_point> deadline() const;
    void clear_deadline_until(Clock::time_point now) const;
    void set_waker(std::function<void()> waker) const;

private:
    std::shared_ptr<State> state_;
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
inline constexpr Modifiers kCtrl{true, false, false};

// A file dropped on the window: its local path as the window system gave it (not checked for UTF-8).
struct DroppedFile {
    std::optional<std::string> path;
};

// What the window shell hands to each frame.
// A key pressed down (not a repeat) since the last frame.
struct KeyPress {
    int key = 0;
    Modifiers mods;
};

struct FrameInput {
    ImVec2 screen_size_px{1600, 800};  // the window's drawing area in pixels
    float native_pixels_per_point = 1.0f;
    float framebuffer_scale = 1.0f;  // framebuffer pixels per window pixel
    std::vector<DroppedFile> dropped_files;
    // Every press since the last frame, also those the toolkit sees as one because they came between two frames.
    std::vector<KeyPress> key_presses;
};

// The GUI context: the toolkit's state, fonts, both styles, the theme, the zoom, this frame's dropped files
// and the window commands. Lives on the UI thread; only its Repainter may be used from other threads.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ImGuiContext* imgui() const { return imgui_; }
    // The context whose toolkit state is current, for widgets drawn without one at hand.
    static Context* current();

    void set_fonts(FontDefinitions defs);
    const FontDefinitions& font_definitions() const { return fonts_.definitions(); }
    ImFont* font(const FontId& id) { return fonts_.get(id); }
    ImFont* text_style_font(TextStyle ts);
    Fonts& fonts() { return fonts_; }

    void set_style_of(Theme theme, Style style);
    const Style& style_of(Theme theme) const { return theme == Theme::Dark ? dark_ : light_; }
    void set_theme(Theme theme);
    Theme theme() const { return theme_; }
    const Style& style() const { return style_of(theme_); }

    // The selection colours in force for the region being drawn (see push_selection).
    const Selection& selection() const;
    void push_selection(Selection s) { selection_stack_.push_back(s); }
    void pop_selection() { selection_stack_.pop_back(); }
    // The look of hovered widgets in force for the region being drawn (see HoverScope).
    const WidgetVisuals& hovered() const;
    void push_hovered(WidgetVisuals w) { hovered_stack_.push_back(w); }
    void pop_hovered() { hovered_stack_.pop_back(); }

    float zoom_factor() const { return zoom_; }
    void set_zoom_factor(float zoom);
    float pixels_per_point() const { return native_ppp_ * zoom_; }
    // One zoom step, as Ctrl+Plus / Ctrl+Minus do.
    void zoom_in();
    void zoom_out();

    void request_repaint() const { repainter_.request(); }
    void request_repaint_after(Clock::duration d) const { repainter_.request_after(d); }
    // The next frame of an animation (a spinner, a progress bar), at a bounded rate however fast frames could come;
    // a slow animation may ask for a longer step.
    void request_animation_frame(Clock::duration step = kAnimationInterval) const {
        repainter_.request_after(std::max(step, kAnimationInterval));
    }
    const Repainter& repainter() const { return repainter_; }

    // Asks the window shell to close the window after this frame.
    void send_close() { close_requested_ = true; }
    bool close_requested() const { return close_requested_; }

    const std::vector<DroppedFile>& dropped_files() const { return dropped_files_; }

    // The window's panels of this frame (top, sides, central).
    Panels& panels() { return panels_; }

    // True once when the key was pressed this frame with exactly these modifiers; no widget sees it after.
    bool consume_shortcut(Modifiers mods, int key);

    void copy_text(std::string_view text);

    // Builds the font atlas when fonts or glyphs are missing or the scale changed; true when it did. The renderer's
    // upload hook runs right after a build, before anything is drawn with the new atlas. While zoom steps follow
    // each other quickly, the atlas of the first is magnified and rebuilt once, after the last.
    bool update_fonts();
    // Puts every text style's font of the active style into the next atlas (after the first frame, so the
    // window shows before the less common sizes are rasterised).
    void want_all_text_styles();
    void set_font_upload(std::function<void()> upload) { font_upload_ = std::move(upload); }

    // Frame driving, for the window shell and the test harness. begin_frame returns true when the font
    // atlas was rebuilt, so the renderer must upload it again before drawing.
    bool begin_frame(FrameInput input);
    void end_frame();

private:
    void apply_style();
    void handle_zoom_keys();
    void keep_windows_inside();

    ImGuiContext* imgui_ = nullptr;
    Fonts fonts_;
    Style dark_;
    Style light_;
    Theme theme_ = Theme::Dark;
    bool style_dirty_ = true;
    std::vector<Selection> selection_stack_;
    std::vector<WidgetVisuals> hovered_stack_;
    float zoom_ = 1.0f;
    Clock::time_point zoom_changed_at_{};
    Clock::time_point last_scale_build_{};
    std::vector<KeyPress> key_presses_;
    float native_ppp_ = 1.0f;
    Repainter repainter_;
    bool close_requested_ = false;
    std::vector<DroppedFile> dropped_files_;
    Panels panels_;
    std::function<void()> font_upload_;
    bool in_frame_ = false;
    // What the last frame left open, active or asked for; a frame that changed it is followed by more.
    struct Stillness {
        std::vector<ImGuiID> windows;
        std::vector<ImGuiID> popups;
        ImGuiID active_id = 0;
        bool nav_pending = false;
        friend bool operator==(const Stillness&, const Stillness&) = default;
    };
    void settle();
    Stillness stillness_;
    int unsettled_frames_ = 0;
};

// Restores the selection colours of the enclosing region when it goes out of scope.
class SelectionScope {
public:
    SelectionScope(Context& ctx, Selection s);
    ~SelectionScope();
    SelectionScope(const SelectionScope&) = delete;
    SelectionScope& operator=(const SelectionScope&) = delete;

private:
    Context& ctx_;
};

// The look of hovered widgets for the region drawn while it lives: their text colour, and the width of their outline
// (the line at a table column's resize edge).
class HoverScope {
public:
    HoverScope(Context& ctx, WidgetVisuals hovered);
    ~HoverScope();
    HoverScope(const HoverScope&) = delete;
    HoverScope& operator=(const HoverScope&) = delete;

private:
    Context& ctx_;
};

}  // namespace trelvan::kit
