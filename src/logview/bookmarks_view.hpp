#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "core/base/uuid.hpp"
#include "core/logs/log_data.hpp"
#include "kit/context.hpp"
#include "logview/components/log_data_table.hpp"

namespace trelvan::logview {

// The bookmarked lines of one tab, in the order they were bookmarked, and the window "Bookmarks" listing them.
class BookmarksView {
public:
    // Adds the line when it is not bookmarked, else removes it.
    void toogle_bookmark(LogDataPtr line);

    // The window at the bottom right of the current region, while `open`; a "Delete bookmark" clicked in it
    // removes that line. Its "Show in log" or row click is left in `pending_action` for the pane.
    void show(kit::Context& ctx, const std::vector<components::ColumnDef>& columns);

    // The window's content; the line whose "Delete bookmark" was clicked, if any, goes to `clicked`.
    void show_window(kit::Context& ctx, const std::vector<components::ColumnDef>& columns, LogDataPtr& clicked);

    LogList lines;
    std::unordered_set<Uuid> ids;
    bool open = false;
    std::optional<components::TableAction> pending_action;

private:
    // Only for following the end between drawings; the table's requests are taken after each drawing.
    components::LogDataTable table_;
};

}  // namespace trelvan::logview
