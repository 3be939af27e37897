#include "shell/cluster_selector.hpp"

#include <imgui.h>

#include "kit/popups.hpp"

namespace trelvan::shell::cluster_selector {

void show(kit::Context&, app::AppCtx& app_ctx, const std::vector<std::string>& contexts, std::string& current_context) {
    const float margin = ImGui::GetStyle().WindowPadding.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 2 * margin);
    if (!kit::begin_combo("##", current_context.c_str())) return;
    std::optional<std::string> picked;
    for (size_t i = 0; i < contexts.size(); ++i) {
        const std::string& name = contexts[i];
        ImGui::PushID(int(i));
        if (ImGui::RadioButton(name.c_str(), name == current_context)) {
            if (name != current_context) picked = name;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
    if (!picked) return;
    current_context = *picked;
    app_ctx.set_kube_ctx(*picked);
    app_ctx.selected_namespaces.reset();
    app_ctx.publish(app::AppMsg::KubeContextSelected{*picked});
    app_ctx.config->borrow_mut()->context = std::move(*picked);
}

}  // namespace trelvan::shell::cluster_selector
