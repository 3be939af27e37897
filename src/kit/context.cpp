#include "kit/context.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "kit/input.hpp"
#include "kit/popups.hpp"

namespace trelvan::kit {

void Repainter::request() const {
    state_->requested.store(true);
    std::function<void()> waker;
    {
        std::lock_guard lock(state_->mutex);
        waker = state_->waker;
    }
    if (waker) waker();
}

void Repainter::request_after(Clock::duration d) const {
    if (d <= Clock::duration::zero()) return request();
    std::lock_guard lock(state_->mutex);
    auto at = Clock::now() + d;
    if (!state_->deadline || at < *state_->deadline) state_->deadline = at;
}

std::optional<Clock::time_point> Repainter::deadline() const {
    std::lock_guard lock(state_->mutex);
    return state_->deadline;
}

void Repainter::clear_deadline_until(Clock::time_point now) const {
    std::lock_guard lock(state_->mutex);
    if (state_->deadline && *state_->deadline <= now) state_->deadline.reset();
}

void Repainter::set_waker(std::function<void()> waker) const {
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
}

Context::Context() {
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the toolkit's memory goes to the shell's storage, if anywhere
    io.LogFilename = nullptr;
    io.UserData = this;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    dark_.visuals = Visuals::dark();
    light_.visuals = Visuals::light();
    fonts_.set_definitions(FontDefinitions::defaults());
}

Context::~Context() {
    if (ImGui::GetCurrentContext() == imgui_) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(imgui_);
}

Context* Context::current() {
    return ImGui::GetCurrentContext() ? static_cast<Context*>(ImGui::GetIO().UserData) : nullptr;
}

void Context::set_fonts(FontDefinitions defs) {
    fonts_.set_definitions(std::move(defs));
}

ImFont* Context::text_style_font(TextStyle ts) {
    const auto& styles = style().text_styles;
    auto it = styles.find(ts);
    if (it == styles.end()) it = styles.find(TextStyle::Body);
    if (it == styles.end()) return font(FontId{14.0f, FontFamily::proportional()});
    return font(it->second);
}

void Context::set_style_of(Theme theme, Style style) {
    (theme == Theme::Dark ? dark_ : light_) = std::move(style);
    style_dirty_ = true;
}

void Context::set_theme(Theme theme) {
    if (theme_ != theme) style_dirty_ = true;
    theme_ = theme;
}

const Selection& Context::selection() const {
    return selection_stack_.empty() ? style().visuals.selection : selection_stack_.back();
}

const WidgetVisuals& Context::hovered() const {
    return hovered_stack_.empty() ? style().visuals.widgets.hovered : hovered_stack_.back();
}

void Context::set_zoom_factor(float zoom) {
    zoom = std::clamp(zoom, 0.5f, 3.0f);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    zoom_changed_at_ = Clock::now();
    request_repaint();
}

bool Context::consume_shortcut(Modifiers mods, int key) {
    ImGuiIO& io = ImGui::GetIO();
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) return false;
    if (io.KeyCtrl != mods.ctrl || io.KeyShift != mods.shift || io.KeyAlt != mods.alt) return false;
    if (!ImGui::IsKeyPressed(key, false)) return false;
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1.0f;
    return true;
}

void Context::copy_text(std::string_view text) {
    ImGui::SetClipboardText(std::string(text).c_str());
}

void Context::apply_style() {
    ImGui::GetStyle() = style().to_imgui();
    style_dirty_ = false;
}

namespace {
constexpr float kZoomStep = 0.1f;
// Zoom steps closer together than this are one burst: its first step and its last are rasterised, those between
// are drawn magnified.
constexpr Clock::duration kZoomBurst = std::chrono::milliseconds(120);
}  // namespace

void Context::zoom_in() {
    set_zoom_factor(std::round((zoom_ + kZoomStep) * 10.0f) / 10.0f);
}

void Context::zoom_out() {
    set_zoom_factor(std::round((zoom_ - kZoomStep) * 10.0f) / 10.0f);
}

void Context::handle_zoom_keys() {
    const Modifiers ctrl_shift{true, true, false};
    struct Chord {
        Modifiers mods;
        int key;
        bool in;
    };
    const Chord chords[] = {{kCtrl, key::Equal, true},
                            {ctrl_shift, key::Equal, true},
                            {kCtrl, key::KpAdd, true},
                            {kCtrl, key::Minus, false},
                            {kCtrl, key::KpSubtract, false}};
    for (const Chord& c : chords) {
        // Quick presses between two frames reach the toolkit as one; each of them is one step.
        const int seen = consume_shortcut(c.mods, c.key) ? 1 : 0;
        const auto presses = std::count_if(key_presses_.begin(), key_presses_.end(), [&](const KeyPress& p) {
            return p.key == c.key && p.mods.ctrl == c.mods.ctrl && p.mods.shift == c.mods.shift &&
                   p.mods.alt == c.mods.alt;
        });
        for (long i = 0, n = seen ? std::max<long>(1, presses) : 0; i < n; ++i) c.in ? zoom_in() : zoom_out();
    }
}

void Context::want_all_text_styles() {
    for (auto& [_, id] : style().text_styles) fonts_.want(id);
}

bool Context::update_fonts() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Body and monospace text are on every first frame; the other sizes may come a frame later.
    for (TextStyle ts : {TextStyle::Body, TextStyle::Monospace})
        if (auto it = style().text_styles.find(ts); it != style().text_styles.end()) fonts_.want(it->second);
    if (!fonts_.needs_rebuild(pixels_per_point()) && io.Fonts->IsBuilt()) return false;
    const auto now = Clock::now();
    if (!fonts_.needs_glyphs() && io.Fonts->IsBuilt() && now - last_scale_build_ < kZoomBurst) {
        request_repaint_after(std::max(zoom_changed_at_, last_scale_build_) + kZoomBurst - now);
        return false;
    }
    if (io.Fonts->IsBuilt() && fonts_.pixels_per_point() != pixels_per_point()) last_scale_build_ = now;
    fonts_.build(*io.Fonts, pixels_per_point());
    // The renderer takes the pixels in the form it draws from.
    if (font_upload_) font_upload_();
    return true;
}

bool Context::begin_frame(FrameInput input) {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    native_ppp_ = input.native_pixels_per_point > 0 ? input.native_pixels_per_point : 1.0f;
    dropped_files_ = std::move(input.dropped_files);
    key_presses_ = std::move(input.key_presses);
    close_requested_ = false;
    selection_stack_.clear();
    hovered_stack_.clear();

    const bool rebuilt = update_fonts();
    const float ppp = pixels_per_point();
    if (style_dirty_) apply_style();
    io.FontDefault = text_style_font(TextStyle::Body);

    // The layout works in points: the drawing area shrinks by the scale, the framebuffer grows by it.
    io.DisplaySize = ImVec2(input.screen_size_px.x / ppp, input.screen_size_px.y / ppp);
    io.DisplayFramebufferScale = ImVec2(input.framebuffer_scale * ppp, input.framebuffer_scale * ppp);
    if (io.MousePos.x > -FLT_MAX / 2 && ppp != 1.0f) io.MousePos = ImVec2(io.MousePos.x / ppp, io.MousePos.y / ppp);

    ImGui::NewFrame();
    in_frame_ = true;
    panels_.begin_frame();
    handle_zoom_keys();
    close_popup_on_escape();
    keep_windows_inside();
    return rebuilt;
}

// A window moved or sized past the main window's edges (or left there by a zoom or a smaller main window) comes
// back inside before it is drawn; its content scrolls where it no longer fits.
void Context::keep_windows_inside() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 lo = vp->Pos, hi(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->WasActive || w->IsFallbackWindow ||
            (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
            continue;
        const ImVec2 size(std::min(w->Size.x, vp->Size.x), std::min(w->Size.y, vp->Size.y));
        if ((size.x != w->Size.x || size.y != w->Size.y) && !(w->Flags & ImGuiWindowFlags_AlwaysAutoResize))
            ImGui::SetWindowSize(w, size);
        const ImVec2 pos(std::clamp(w->Pos.x, lo.x, std::max(lo.x, hi.x - size.x)),
                         std::clamp(w->Pos.y, lo.y, std::max(lo.y, hi.y - size.y)));
        if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetWindowPos(w, pos);
    }
}

void Context::end_frame() {
    ImGuiIO& io = ImGui::GetIO();
    // The blinking text cursor needs frames while a text edit has the keyboard.
    if (io.WantTextInput) request_repaint_after(std::chrono::milliseconds(400));
    // A window that appeared in this frame (a tooltip, popup or menu) is measured hidden first and drawn in a
    // later frame; without input nothing else would ask for that frame.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 ||
                          w->HiddenFramesForRenderOnly > 0)) {
            request_repaint();
            break;
        }
    settle();
    ImGui::Render();
    in_frame_ = false;
    // Text of this frame that the atlas lacked showed the replacement mark; the next frame draws it.
    if (fonts_.needs_glyphs())
        request_repaint();
    else if (fonts_.needs_rebuild(pixels_per_point()))
        request_repaint_after(kZoomBurst);
}

namespace {
// A frame whose state keeps changing (two widgets fighting over the focus) stops asking after this many.
constexpr int kMaxUnsettledFrames = 10;
}  // namespace

// What a frame changed in windows, popups, the active widget or a pending focus request is seen by the widgets
// only in the next frame (a popup closed, a focus request taken up), so such a frame is followed by another until
// nothing changes: the window never waits for input to show what the last frame did.
void Context::settle() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    Stillness now;
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && !w->IsFallbackWindow) now.windows.push_back(w->ID);
    std::sort(now.windows.begin(), now.windows.end());
    for (const ImGuiPopupData& p : g.OpenPopupStack) now.popups.push_back(p.PopupId);
    now.active_id = g.ActiveId;
    now.nav_pending = g.NavMoveSubmitted || g.NavMoveForwardToNextFrame || g.NavInitRequest ||
                      g.NavNextActivateId != 0 || g.NavActivateId != 0 || g.NavActivateInputId != 0;
    // A request taken up is no change of its own; what it changed (the active widget) is.
    const bool changed = now.nav_pending || now.windows != stillness_.windows || now.popups != stillness_.popups ||
                         now.active_id != stillness_.active_id;
    stillness_ = std::move(now);
    if (!changed) {
        unsettled_frames_ = 0;
        return;
    }
    if (++unsettled_frames_ <= kMaxUnsettledFrames) request_repaint();
}

}  // namespace trelvan::kit

// The toolkit draws every text through these two; the code points they see are what the atlas must hold.
extern "C" {
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                         const ImVec2&, ImU32, const char*, const char*,
                                                                         float, const ImVec4*);
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList*, const ImVec2&, ImU32, const char*, const char*);

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* dl, const ImFont* font, float size,
                                                                         const ImVec2& pos, ImU32 col,
                                                                         const char* begin, const char* end, float wrap,
                                                                         const ImVec4* clip) {
    if (auto* ctx = trelvan::kit::Context::current()) ctx->fonts().note_text(begin, end);
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(dl, font, size, pos, col, begin, end, wrap,
                                                                        clip);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* dl, const ImVec2& pos, ImU32 col, const char* begin,
                                                     const char* end) {
    if (auto* ctx = trelvan::kit::Context::current()) ctx->fonts().note_text(begin, end);
    __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(dl, pos, col, begin, end);
}
}

namespace trelvan::kit {

SelectionScope::SelectionScope(Context& ctx, Selection s) : ctx_(ctx) {
    ctx_.push_selection(s);
    ImGui::PushStyleColor(ImGuiCol_Header, to_vec4(s.bg_fill));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, to_vec4(s.bg_fill));
}

SelectionScope::~SelectionScope() {
    ImGui::PopStyleColor(2);
    ctx_.pop_selection();
}

HoverScope::HoverScope(Context& ctx, WidgetVisuals hovered) : ctx_(ctx) {
    ctx_.push_hovered(hovered);
    ImGui::PushStyleColor(ImGuiCol_SeparatorHovered, hover_outline_color(ImGui::GetStyleColorVec4(ImGuiCol_TableBorderLight),
                                                                         hovered.bg_stroke));
}

HoverScope::~HoverScope() {
    ImGui::PopStyleColor();
    ctx_.pop_hovered();
}

}  // namespace trelvan::kit
