#pragma once

#include <memory>

#include "app/app_view.hpp"
#include "kit/tiles.hpp"

namespace trelvan::shell {

// One list of the sidebar.
struct SidePane {
    std::unique_ptr<app::AppView> view;
};

// Draws the sidebar lists; they show without tabs.
class SidePaneBehavior final : public kit::tiles::Behavior<SidePane> {
public:
    explicit SidePaneBehavior(app::AppCtx& app_ctx) : app_ctx(app_ctx) {}

    kit::RichText tab_title_for_pane(SidePane& pane) override { return pane.view->title(); }
    void pane_ui(kit::Context& ctx, kit::tiles::TileId id, SidePane& pane) override;
    Color32 tab_bg_color(const kit::Visuals& v, kit::tiles::TileId, kit::tiles::TabState state) override;
    Color32 tab_bar_color(const kit::Visuals& v) override;
    std::optional<kit::Stroke> tab_outline(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState) override {
        return std::nullopt;
    }

    app::AppCtx& app_ctx;
};

// Makes the sidebar's root: a vertical container of the upper list (share 0.5) above the lower one (share 1).
void build_sidebar_tree(kit::tiles::Tree<SidePane>& tree, std::unique_ptr<app::AppView> upper,
                        std::unique_ptr<app::AppView> lower);

// The panel fill darkened to 80 % in linear light, alpha kept.
Color32 darkened_in_linear_light(Color32 c, float factor);

}  // namespace trelvan::shell
