/*
 * Keeps a tab's bookmarks as a list of lines in the order they were added, plus a set of their ids
 * for fast lookup, and draws them in the "Bookmarks" window through a table in bookmark-list mode.
 * show_window draws the table and reports the line whose bookmark button was clicked. show removes
 * that line only after the window has ended. After each drawing, the table's click and scroll
 * requests are cleared, and its pending action is handed to pending_action.
 */
#include "logview/bookmarks_view.hpp"

#include <utility>

#include <imgui.h>

#include "app/util.hpp"

namespace trelvan::logview {

void BookmarksView::toogle_bookmark(LogDataPtr line) {
    const Uuid id = line->id();
    // erase returns 0 when the id was absent, so the line is appended. Otherwise the list is
    // rebuilt without it, and the other lines keep their order.
    if (ids.erase(id) == 0) {
        ids.insert(id);
        lines.push_back(std::move(line));
        return;
    }
    LogList kept;
    for (const LogDataPtr& l : lines)
        if (l->id() != id) kept.push_back(l);
    lines = std::move(kept);
}

void BookmarksView::show(kit::Context& ctx, const std::vector<components::ColumnDef>& columns) {
    const app::util::WndPlacement place = app::util::get_wnd_bottom_right_pos();
    if (!open) return;
    LogDataPtr clicked;
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Bookmarks", &open)) show_window(ctx, columns, clicked);
    ImGui::End();
    // Toggled after End, so `lines` does not change while the table is still drawing from it.
    if (clicked) toogle_bookmark(std::move(clicked));
}

void BookmarksView::show_window(kit::Context& ctx, const std::vector<components::ColumnDef>& columns,
                                LogDataPtr& clicked) {
    if (ImGui::BeginChild("bookmarks", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        if (lines.empty()) {
            app::util::centred_text("Click on a line number to add or remove bookmarks.");
        } else {
            components::LogDataTable& table = table_;
            table.bookmark_list_mode = true;
            // Each exchange or reset empties the table's field, so a click is reported once and
            // does not carry over into the next drawing.
            table.scroll_request.reset();
            table.show(ctx, lines, columns, nullptr, nullptr);
            pending_action = std::exchange(table.pending_action, std::nullopt);
            clicked = std::exchange(table.clicked_line, nullptr);
            table.selected_row.reset();
            table.context_menu_action.reset();
        }
    }
    ImGui::EndChild();
}

}  // namespace trelvan::logview
