#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_view.hpp"
#include "core/settings/saved_search.hpp"
#include "kit/tiles.hpp"
#include "logview/log_view_wrapper.hpp"
#include "shell/about_view.hpp"
#include "shell/log_pane_behavior.hpp"
#include "shell/settings_view.hpp"
#include "shell/side_pane_behavior.hpp"

namespace trelvan::shell {

// The central area of log tabs and the requests that open them.
class LogMainView {
public:
    using FilePicker = std::function<std::optional<std::filesystem::path>()>;

    // `pick_file` shows the file dialog for the Open request; the desktop's chooser by default.
    explicit LogMainView(app::Subscription subscription, FilePicker pick_file = {});

    // The central panel's body, once per frame.
    void default_central_panel(kit::Context& ctx, app::AppCtx& app_ctx);
    void add_log_pane(std::unique_ptr<app::AppView> view);
    void close_active_log(app::AppCtx& app_ctx);

    kit::tiles::Tree<SidePane> sidebar_tree{"sidebar"};
    kit::tiles::Tree<LogPane> tree{"logs"};
    app::Subscription subscription;
    FilePicker pick_file;
    AboutView about_view;
    SettingsView settings_view;

private:
    void handle_message(kit::Context& ctx, app::AppCtx& app_ctx);
    void handle(kit::Context& ctx, app::AppCtx& app_ctx, const app::AppMsg& msg);
    // Removes a tile; a pane is told it closes before it is dropped.
    void close_tile(kit::tiles::TileId tile, app::AppCtx& app_ctx);
    void close_all(app::AppCtx& app_ctx);
    void close_others(kit::tiles::TileId keep, app::AppCtx& app_ctx);
};

// "shop-web-5b7c-x2kqz" becomes "shop-web (x2kqz)"; names of fewer than three parts stay; joined by " / ".
std::string pod_tab_title(const std::vector<PodData>& pods);
// The saved searches marked to open with every log, in their stored order.
std::vector<SavedSearch> default_searches(const app::AppCtx& app_ctx);

}  // namespace trelvan::shell
