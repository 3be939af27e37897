#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_view.hpp"
#include "kit/tiles.hpp"

namespace trelvan::shell {

// One log tab of the tab area.
struct LogPane {
    std::unique_ptr<app::AppView> view;
};

// Draws the log tabs: own tabs with a close button, hover text and a context menu.
class TabBehavior final : public kit::tiles::Behavior<LogPane> {
public:
    explicit TabBehavior(app::AppCtx& app_ctx) : app_ctx(app_ctx) {}

    kit::RichText tab_title_for_pane(LogPane& pane) override { return pane.view->title(); }
    void pane_ui(kit::Context& ctx, kit::tiles::TileId id, LogPane& pane) override;
    kit::tiles::TabResponse tab_ui(kit::Context& ctx, kit::tiles::Tree<LogPane>& tree, const ImRect& bar, ImGuiID id,
                                   kit::tiles::TileId tile, kit::tiles::TabState state) override;
    Color32 tab_bg_color(const kit::Visuals& v, kit::tiles::TileId, kit::tiles::TabState state) override;
    Color32 tab_bar_color(const kit::Visuals& v) override { return v.extreme_bg_color; }
    std::optional<kit::Stroke> tab_outline(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState) override {
        return std::nullopt;
    }
    Color32 drag_preview_color(const kit::Visuals&) override { return Color32{70, 141, 198, 128}; }
    kit::tiles::SimplificationOptions simplification_options() override;

    // Set by a tab's close button.
    std::optional<kit::tiles::TileId> close_tab;
    // Choices of a tab's context menu, acted on after the drawing.
    bool close_all = false;
    std::optional<kit::tiles::TileId> close_others;
    app::AppCtx& app_ctx;
};

// The text cut with an ellipsis so that it is at most `max_width` wide in the current font.
std::string elide(const std::string& text, float max_width);

}  // namespace trelvan::shell
