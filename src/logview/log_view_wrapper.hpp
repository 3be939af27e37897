#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_view.hpp"
#include "core/settings/saved_search.hpp"
#include "kit/tiles.hpp"
#include "logview/content_pane_behavior.hpp"
#include "logview/facet_view.hpp"
#include "logview/log_view.hpp"

namespace trelvan::logview {

// One log tab: the log pane and the facet pane side by side, and the log's search service.
class LogViewWrapper final : public app::AppView {
public:
    LogViewWrapper(app::AppCtx& app_ctx, LogType log_type);

    // Attaches a local file; the title is its last path component ("File" when it has none).
    void load_file_logs(kit::Context& ctx, const std::filesystem::path& path,
                        const std::vector<SavedSearch>& saved_searches, app::AppCtx& app_ctx);
    // Attaches the logs of the pods.
    void load_k8s_logs(kit::Context& ctx, const app::LoadPodsData& pods, const std::vector<SavedSearch>& saved_searches,
                       std::optional<ProxyConfig> proxy, app::AppCtx& app_ctx);

    void show(kit::Context& ctx, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return log_view->borrow()->title(); }
    std::optional<kit::TextLayout> details(kit::Context& ctx) const override { return log_view->borrow()->details(ctx); }
    void on_close(app::AppCtx& app_ctx) override { log_view->borrow_mut()->on_close(app_ctx); }

    kit::tiles::Tree<ContentPane> tree{"sidebar"};
    SharedView<LogView> log_view;
    SharedView<FacetView> facet_view;
    SharedSearchSvc search_svc;
    kit::tiles::TileId facet_tile;

private:
    void set_search(SharedSearchSvc svc);
};

std::vector<SearchPtr> searches_from(const std::vector<SavedSearch>& saved);

}  // namespace trelvan::logview
