/*
 * Draws a "Settings" window for editing the proxy URL and the use-proxy flag. The public fields
 * hold the edited values and start as copies of the shared config's proxy settings. `open` sets
 * the position and raises `place_`, so the next `show` forces the window into that spot. Each
 * frame, `show` draws the window. Close or Escape restores the fields from the config; Save writes
 * them into the config and queues a toast.
 */
#include "shell/settings_view.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "kit/input.hpp"
#include "kit/widgets.hpp"

namespace trelvan::shell {

// The fields are filled at once, so the first `open` shows the stored values.
SettingsView::SettingsView(std::shared_ptr<app::ConfigCell> cfg) : config(std::move(cfg)) {
    reset_from_config();
}

void SettingsView::reset_from_config() {
    // Without a config, the fields keep their current values.
    if (!config) return;
    auto c = config->borrow();
    // When no proxy settings are stored, the fields become an empty URL and an unticked box.
    proxy_url = c->proxy_config ? c->proxy_config->proxy_url : std::string();
    use_proxy = c->proxy_config ? c->proxy_config->use_proxy : false;
}

void SettingsView::open(kit::Context& ctx) {
    position = app::util::get_wnd_center_pos(ctx, 400, 100);
    is_open = true;
    place_ = true;
}

void SettingsView::show(kit::Context& ctx, kit::Toasts& toasts) {
    if (!is_open || !position) return;
    // `place_` is true only on the first frame after `open`, when Always puts the window back at
    // the centre. After that, FirstUseEver leaves the user's moves and resizes alone.
    const ImGuiCond cond = place_ ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
    place_ = false;
    ImGui::SetNextWindowPos(position->pos, cond);
    // The height fits the content at first; the width starts at the minimum.
    ImGui::SetNextWindowSize(ImVec2(position->size.x, 0), cond);
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    // The minimum size is the placement size capped to the screen, and the maximum is the screen.
    // For example, a 400x100 placement on a 1920x1080 screen keeps a 400x100 minimum.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::min(position->size.x, screen.x), std::min(position->size.y, screen.y)), screen);
    bool close = false, save = false;
    if (ImGui::Begin("Settings", &is_open, ImGuiWindowFlags_NoCollapse)) {
        // As a dialog's Close: Escape while the window has the focus.
        close = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                ImGui::IsKeyPressed(kit::key::Escape, false);
        kit::label(ctx, kit::RichText("Proxy configuration").with_style(kit::TextStyle::Heading));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 4));
        if (ImGui::BeginTable("SettingsGrid", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            kit::label(ctx, "Proxy URL");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(260);
            {
                const kit::EditFrameScope frame;
                ImGui::InputTextWithHint("##proxy_url", "http://<server>:<port>", &proxy_url);
            }
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            kit::label(ctx, "Use proxy");
            ImGui::TableNextColumn();
            kit::checkbox("##use_proxy", &use_proxy);
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 8));
        // The button is called before `|| close`, so it is drawn even when Escape already closed
        // the window. The other order would skip drawing it on that frame.
        close = kit::button(ctx, "Close") || close;
        const float save_w = kit::button_width(ctx, "Save");
        ImGui::SameLine();
        const float right = ImGui::GetWindowContentRegionMax().x;
        // The cursor moves to the right edge minus Save's width, but never left of the spot
        // SameLine gave it. On a narrow window, Save therefore sits right after Close.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - save_w));
        save = kit::button(ctx, "Save");
    }
    ImGui::End();
    if (close) {
        is_open = false;
        reset_from_config();
    } else if (save) {
        // The config is written only if one exists, but the toast and the closing happen either
        // way.
        if (config) config->borrow_mut()->proxy_config = ProxyConfig{use_proxy, proxy_url};
        toasts.add_when_saved(kit::ToastKind::Success, "Settings saved");
        is_open = false;
    }
}

}  // namespace trelvan::shell
