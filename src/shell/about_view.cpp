#include "shell/about_view.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui.h>

#include "kit/open_url.hpp"
#include "shell/app_info.hpp"
#include "shell/window_layout.hpp"

namespace trelvan::shell {

void AboutView::open(kit::Context& ctx, KubeSvc& kube_svc) {
    if (!version) {
        // The answer arrives with nothing else to wake the window; its callback asks for the frame that shows it.
        version = kube_svc.get_version([repainter = ctx.repainter()] { repainter.request(); });
    }
    position = app::util::get_wnd_center_pos(ctx, 400, 100);
    is_open = true;
    place_ = true;
}

void AboutView::show(kit::Context& ctx, const Site& site) {
    if (!position || !is_open) return;
    const ImGuiCond cond = place_ ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
    place_ = false;
    ImGui::SetNextWindowPos(position->pos, cond);
    // As wide as placed, as high as its content, so no scroll bar shows for a few points; never wider or higher
    // than the main window, where it scrolls instead.
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    const float width = std::min(position->size.x, screen.x);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, screen.y));
    if (ImGui::Begin("About", &is_open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        CentredColumn column("about_content");
        column.heading(ctx, kAppName);
        ImGui::Dummy(ImVec2(0, 5));
        column.label(ctx, std::string("Version: ") + kVersion);
        const Result<VersionInfo>* answer = version ? version->peek() : nullptr;
        if (answer && answer->ok()) {
            if ((*answer)->current != kVersion) {
                if (column.link(ctx, "Download version: " + (*answer)->current)) kit::open_url(site.download_url());
            } else {
                column.label(ctx, std::string(kAppName) + " is up to date");
            }
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    ImGui::End();
}

}  // namespace trelvan::shell
