#pragma once

#include <memory>
#include <variant>

#include "app/app_view.hpp"
#include "app/cell.hpp"
#include "kit/tiles.hpp"
#include "logview/facet_view.hpp"
#include "logview/log_view.hpp"

namespace trelvan::logview {

template <class V>
using SharedView = std::shared_ptr<app::Cell<V>>;

// A pane inside a log tab: the log pane or the facet pane; the tab keeps a second handle on each.
struct ContentPane {
    std::variant<SharedView<LogView>, SharedView<FacetView>> view;
};

// Draws the panes of one log tab; they show without tabs.
class ContentPaneBehavior final : public kit::tiles::Behavior<ContentPane> {
public:
    explicit ContentPaneBehavior(app::AppCtx& app_ctx) : app_ctx(app_ctx) {}

    kit::RichText tab_title_for_pane(ContentPane& pane) override;
    void pane_ui(kit::Context& ctx, kit::tiles::TileId id, ContentPane& pane) override;
    Color32 tab_bg_color(const kit::Visuals& v, kit::tiles::TileId, kit::tiles::TabState state) override;
    Color32 tab_bar_color(const kit::Visuals& v) override;
    std::optional<kit::Stroke> tab_outline(const kit::Visuals&, kit::tiles::TileId, kit::tiles::TabState) override {
        return std::nullopt;
    }

    app::AppCtx& app_ctx;
};

// The inner margin of a pane, drawn without fill.
void pane_frame(float margin, const std::function<void()>& contents);

}  // namespace trelvan::logview
