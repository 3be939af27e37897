#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_view.hpp"
#include "core/base/uuid.hpp"
#include "core/logs/search_svc.hpp"
#include "logview/components/log_data_table.hpp"

namespace trelvan::logview {

// The state of one search's findings window.
struct WndState {
    std::string name;
    std::string query;
    std::string last_query;
    // The window's identity in the toolkit, from the search's id, so equal names keep separate windows.
    std::string id;
    Color32 color;
    bool open = false;
    // How far the findings table follows its end; the toolkit's table keeps only its scroll offset.
    components::LogDataTable table;
    // Following the end of the findings until the user scrolls away from it.
    bool follow_end = true;
};

// The strip of a log's active searches and one findings window per search.
class FindingsView {
public:
    // Replaces the search service of an earlier stream.
    void set_data(SharedSearchSvc svc) { search_svc = std::move(svc); }

    // The strip: one label per registered search with its number of findings. Selecting a label opens that
    // search's window and closes the others; a middle click marks the search for removal.
    void show_search_list(kit::Context& ctx);

    // Lays out every findings window, applies what they changed, then copies a search into the saved searches.
    void show_windows(kit::Context& ctx, app::AppCtx& app_ctx, const std::vector<components::ColumnDef>& columns);

    // Sends the removal marked in the strip. The strip is drawn while the pane holds its line list, so this
    // runs once the pane has let go of every lock of the log.
    void remove_marked();

    std::unordered_map<Uuid, WndState> windows;
    Uuid selected{};
    SharedSearchSvc search_svc;
    SearchPtr to_save;
    std::optional<components::TableAction> show_in_log;
    SearchPtr marked_for_removal;

private:
    // What a window asked for while it was drawn; applied once the service's lock is released.
    struct Changes {
        std::optional<std::pair<SearchPtr, Color32>> color;
        std::optional<std::pair<SearchPtr, std::string>> rename;
        SearchPtr removal;
        std::optional<std::pair<SearchPtr, std::string>> query;
    };

    void show_window(kit::Context& ctx, const SearchPtr& search, const LogList& findings, WndState& state,
                     const std::vector<components::ColumnDef>& columns, Changes& changes);
    void apply(const Changes& changes);
    void save_search(app::AppCtx& app_ctx);
};

}  // namespace trelvan::logview
