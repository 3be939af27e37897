/*
 * Draws the context combo box; when a different name is picked, it applies the change to the
 * caller's string, the UI context, the namespace selection, the message bus and the settings.
 */
#include "shell/cluster_selector.hpp"

#include <imgui.h>

#include "app/color_util.hpp"
#include "kit/popups.hpp"
#include "kit/style.hpp"

namespace trelvan::shell::cluster_selector {

void show(kit::Context&, app::AppCtx& app_ctx, const std::vector<std::string>& contexts, std::string& current_context) {
    const float margin = ImGui::GetStyle().WindowPadding.x;
    // Leaves a margin of the window padding on both sides.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 2 * margin);
    if (!kit::begin_combo("##", current_context.c_str())) return;
    // The marks' circles stand out from the list's background in either theme.
    const Color32 list_bg = kit::from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    const Color32 circle = kit::from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    // The frame-background colour, which the radio circles use, is swapped for readable_on's
    // result against the popup background, and it is restored once the list is drawn.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::to_vec4(app::color_util::readable_on(list_bg, circle, 3.0f)));
    std::optional<std::string> picked;
    for (size_t i = 0; i < contexts.size(); ++i) {
        const std::string& name = contexts[i];
        // IDs are pushed by index, so duplicate names still get separate widgets.
        ImGui::PushID(int(i));
        if (ImGui::RadioButton(name.c_str(), name == current_context)) {
            // Clicking the current name only closes the list.
            if (name != current_context) picked = name;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::EndCombo();
    if (!picked) return;
    current_context = *picked;
    app_ctx.set_kube_ctx(*picked);
    app_ctx.selected_namespaces.reset();
    app_ctx.publish(app::AppMsg::KubeContextSelected{*picked});
    // The picked name is moved out last, after every other use of it.
    app_ctx.config->borrow_mut()->context = std::move(*picked);
}

}  // namespace trelvan::shell::cluster_selector
