/*
 * Lays out panels by shrinking a rectangle that begin_frame resets to the main viewport: top
 * panels take height from its top, left panels take width from its left, and the central panel
 * takes the rest. State kept by id across frames, a top panel's last height and a side panel's
 * width and openness, drives relayout requests, sliding and resizing.
 */
#include "kit/panels.hpp"

#include <algorithm>

#include "kit/context.hpp"

namespace trelvan::kit {
namespace {

// Fixed, undecorated, not saved to settings, not raised on focus so floating windows stay above,
// and not scrolled by the wheel.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;
constexpr float kAnimationSeconds = 0.1f;
constexpr float kGripWidth = 6.0f;

Color32 fill_of(const Context& ctx, const PanelFrame& f) {
    return f.fill.value_or(ctx.style().visuals.panel_fill);
}

// Style changes are popped right after Begin, which has already taken them; the caller must call
// End whatever Begin returns.
bool begin_panel_window(const Context& ctx, const std::string& id, const PanelFrame& frame, ImVec2 pos, ImVec2 size,
                        ImGuiWindowFlags extra = 0) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.inner_margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(fill_of(ctx, frame)));
    bool open = ImGui::Begin(("##panel_" + id).c_str(), nullptr, kPanelFlags | extra);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return open;
}

}  // namespace

void Panels::begin_frame() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    min_ = vp->Pos;
    max_ = ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
}

ImRect Panels::remaining() const {
    return ImRect(min_, max_);
}

void Panels::top(Context& ctx, const std::string& id, const PanelFrame& frame, const std::function<void()>& contents) {
    TopState& st = tops_[id];
    const float width = max_.x - min_.x;
    // Width fixed to the remaining width; the height follows the contents, up to the remaining
    // height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, std::max(0.0f, max_.y - min_.y)));
    ImGui::SetNextWindowPos(min_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.inner_margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(fill_of(ctx, frame)));
    if (ImGui::Begin(("##panel_" + id).c_str(), nullptr, kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize)) {
        contents();
    }
    const float height = ImGui::GetWindowSize().y;
    // The line along the lower edge that separates the panel from what lies below.
    ImGui::GetWindowDrawList()->PushClipRectFullScreen();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min_.x, min_.y + height - 0.5f), ImVec2(max_.x, min_.y + height - 0.5f),
                                        to_u32(ctx.style().visuals.widgets.noninteractive.bg_stroke.color));
    ImGui::GetWindowDrawList()->PopClipRect();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (height != st.height) ctx.request_repaint();  // the layout below settles on the next frame
    st.height = height;
    // Clamped so the remaining rectangle never turns inside out.
    min_.y = std::min(max_.y, min_.y + height);
}

void Panels::left(Context& ctx, const SidePanel& panel, bool open, const std::function<void()>& contents) {
    SideState& st = sides_[panel.id];
    // The -1 sentinels mean a first call: the default width, and fully open or closed at once
    // without sliding.
    if (st.width < 0) st.width = panel.default_width;
    if (st.openness < 0) st.openness = open ? 1.0f : 0.0f;
    const float target = open ? 1.0f : 0.0f;
    if (st.openness != target) {
        // The frame time is capped at 1/30 s, so one slow frame moves at most a third of the way;
        // at 60 fps each step is about 0.17, six frames from closed to open.
        const float step = std::min(ImGui::GetIO().DeltaTime, 1.0f / 30.0f) / kAnimationSeconds;
        st.openness = open ? std::min(1.0f, st.openness + step) : std::max(0.0f, st.openness - step);
        ctx.request_repaint();
    }
    // max keeps clamp's bounds ordered when max_width is below min_width.
    st.width = std::clamp(st.width, panel.min_width, std::max(panel.min_width, panel.max_width));
    // A fully closed panel draws nothing and takes no space.
    if (st.openness <= 0.0f) return;

    const float height = max_.y - min_.y;
    const float shown = st.width * st.openness;
    // Drawn at full width but shifted left by the hidden part: width 200 and openness 0.25 give 50
    // shown and x at min_.x - 150.
    const ImVec2 pos(min_.x - (st.width - shown), min_.y);
    if (begin_panel_window(ctx, panel.id, panel.frame, pos, ImVec2(st.width, height))) contents();
    ImGui::End();

    // Only a fully open panel can be resized.
    if (panel.resizable && st.openness >= 1.0f) {
        // A thin window over the right edge carries the resize grip, above the panel and its neighbour.
        ImGui::SetNextWindowPos(ImVec2(pos.x + st.width - kGripWidth * 0.5f, min_.y));
        ImGui::SetNextWindowSize(ImVec2(kGripWidth, height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        ImGui::SetNextWindowBgAlpha(0.0f);
        if (ImGui::Begin(("##grip_" + panel.id).c_str(), nullptr,
                         kPanelFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus)) {
            ImGui::InvisibleButton("grip", ImVec2(kGripWidth, height));
            const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
            if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            if (active) st.width = std::clamp(st.width + ImGui::GetIO().MouseDelta.x, panel.min_width, panel.max_width);
            const Stroke line = hovered || active ? ctx.style().visuals.widgets.hovered.bg_stroke
                                                  : ctx.style().visuals.widgets.noninteractive.bg_stroke;
            const float x = pos.x + st.width - 0.5f;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(x, min_.y), ImVec2(x, max_.y), to_u32(line.color),
                                                std::max(line.width, 1.0f));
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
    // Only the shown part is taken, so the panels to the right slide with the animation.
    min_.x = std::min(max_.x, min_.x + shown);
}

void Panels::central(Context& ctx, const PanelFrame& frame, const std::function<void()>& contents) {
    if (begin_panel_window(ctx, "central", frame, min_, ImVec2(max_.x - min_.x, max_.y - min_.y))) contents();
    ImGui::End();
    // Nothing remains for later panels this frame.
    min_ = max_;
}

float Panels::width_of(const std::string& id) const {
    auto it = sides_.find(id);
    // An id never passed to left reads as 0.
    return it == sides_.end() ? 0.0f : it->second.width;
}

float Panels::openness_of(const std::string& id) const {
    auto it = sides_.find(id);
    return it == sides_.end() ? 0.0f : std::max(0.0f, it->second.openness);
}

}  // namespace trelvan::kit
