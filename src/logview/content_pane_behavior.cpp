/*
 * Draws the panes of one log tab through the tiles toolkit. Each pane's view sits in a shared
 * cell: it is borrowed to give the tab title and borrowed mutably to draw itself inside a padded
 * child region with no background.
 */
#include "logview/content_pane_behavior.hpp"

#include <imgui.h>

#include "logview/facet_view.hpp"
#include "logview/log_view.hpp"

namespace trelvan::logview {

void pane_frame(float margin, const std::function<void()>& contents) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    const bool open = ImGui::BeginChild("frame", ImVec2(0, 0), false,
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
    // The padding is popped right after BeginChild, since the child reads it when it opens.
    ImGui::PopStyleVar();
    if (open) contents();
    // EndChild is called whether or not the child opened, as the toolkit requires.
    ImGui::EndChild();
}

kit::RichText ContentPaneBehavior::tab_title_for_pane(ContentPane& pane) {
    return std::visit([](auto& cell) { return cell->borrow()->title(); }, pane.view);
}

void ContentPaneBehavior::pane_ui(kit::Context& ctx, kit::tiles::TileId, ContentPane& pane) {
    pane_frame(4.0f, [&] { std::visit([&](auto& cell) { cell->borrow_mut()->show(ctx, app_ctx); }, pane.view); });
}

Color32 ContentPaneBehavior::tab_bg_color(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState state) {
    // Only the active tab gets a fill; a zero alpha leaves the others unpainted.
    return state.active ? Color32{0, 71, 128, 255} : Color32{0, 0, 0, 0};
}

Color32 ContentPaneBehavior::tab_bar_color(const kit::Visuals& v) {
    return v.dark_mode ? Color32{61, 61, 61, 255} : Color32{190, 190, 190, 255};
}

}  // namespace trelvan::logview
