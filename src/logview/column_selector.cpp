// The toolbar's column menu and the applying of a column set to the tab.
#include <algorithm>
#include <set>

#include <imgui.h>

#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "kit/dnd_list.hpp"
#include "kit/widgets.hpp"
#include "logview/log_view.hpp"

namespace trelvan::logview {
namespace {

// Icon code points for the rows' drag handle and the sets' edit button.
constexpr char32_t kHandleGlyph = U'\uEAE2';
constexpr char32_t kEditGlyph = U'\uE3AE';

auto logger() {
    return logging::get("trelvan::log_view");
}

// An entry of type All fits any tab, and a tab of type All takes every entry. Otherwise the two
// types must be equal.
bool for_log_type(LogType entry, LogType tab) {
    return entry == LogType::All || tab == LogType::All || entry == tab;
}

// A button without a frame, with the pointing hand over it.
bool frameless(kit::Context& ctx, const kit::RichText& text, const char* hover) {
    const bool clicked = kit::selectable(ctx, text, false, hover);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

}  // namespace

void LogView::show_column_selector(kit::Context& ctx, app::AppCtx& app_ctx, std::optional<CustomColumnAction>& action) {
    // The menu edits a copy, taken the first time it is drawn. The tab's columns change only when
    // a drag ends or a box is ticked, not at every step of a drag.
    if (!saved_columns) saved_columns = columns;
    std::vector<components::ColumnDef>& list = *saved_columns;
    bool changed = false;
    const kit::DndResponse dnd = kit::dnd_list(
        ctx, "colcfg", list.size(),
        [&](size_t i) {
            // A file tab offers no Timestamp, Pod or Container.
            return !hidden_columns.count(list[i].column) &&
                   (list[i].log_type == LogType::All || list[i].log_type == log_type);
        },
        [&](size_t i) {
            const auto& c = list[i];
            // The row's key joins name, kind, column name and visibility with a separator byte, so
            // ticking a box also changes the key.
            return c.name + "\x1f" + std::string(log_column_kind_name(c.column.kind())) + "\x1f" + c.column.name() +
                   (c.visible ? "\x1f"
                                "1"
                              : "\x1f"
                                "0");
        },
        [&](size_t i, kit::DndRow& row) {
            row.handle(ctx, app::util::icon(kHandleGlyph));
            bool visible = list[i].visible;
            // A tick on a row the list marks inert is not kept.
            if (kit::checkbox(list[i].name.c_str(), &visible) && !row.inert()) {
                list[i].visible = visible;
                changed = true;
            }
        });
    // Moves the copy's entries into the order the drag left them in.
    dnd.apply(list);
    // The copy becomes the tab's columns, and the next drawing takes a fresh copy. Widths are
    // reset because the toolkit keeps them by column index.
    if (dnd.drag_ended || changed) {
        columns = std::move(list);
        saved_columns.reset();
        log_data_table.reset_column_widths = true;
    }

    auto settings = app_ctx.config->borrow();
    // The "Custom columns" submenu appears only when at least one set is configured.
    if (!settings->custom_column_config || settings->custom_column_config->empty()) return;
    if (!kit::begin_menu("Custom columns")) return;
    // An ordered map: the sets come in the order of their keys.
    for (const auto& [key, set] : *settings->custom_column_config) {
        // Scoped by key, so every set's "Edit" icon and name button get ids of their own.
        ImGui::PushID(key.c_str());
        if (frameless(ctx, app::util::icon(kEditGlyph), "Edit")) {
            // The choice is only recorded here. The caller carries it out, and the menu closes.
            action = CustomColumnAction{CustomColumnAction::Edit{key, set}};
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (frameless(ctx, kit::RichText(set.name), "Apply column set")) {
            action = CustomColumnAction{CustomColumnAction::Apply{set}};
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndMenu();
}

void LogView::apply_column_config(const CustomColumnConfig& set, app::AppCtx& app_ctx) {
    // Without a log stream there is no worker to reconfigure, so nothing changes.
    if (!log_stream) return;
    auto pattern = Regex::compile(set.regex);
    if (!pattern) {
        // Nothing to hand the worker: the tab keeps its columns and the worker its set.
        SPDLOG_LOGGER_ERROR(logger(), "Could not apply column set {}: invalid regex: {}", set.name, pattern.message());
        app_ctx.toasts.error("The column set \"" + set.name + "\" was not applied: its regex is invalid (" +
                             pattern.message() + ")");
        return;
    }

    // Built-in kinds get their standard definitions with the set's visibility. A custom column
    // gets the set's name, type and log type with a fixed initial width of 80.
    std::vector<components::ColumnDef> defs;
    for (const CustomColumnData& d : set.column_data) {
        using components::ColumnDef;
        switch (d.ty.kind()) {
            case LogColumn::Line:
                defs.push_back(ColumnDef::line(d.visible));
                break;
            case LogColumn::Matches:
                defs.push_back(ColumnDef::matches(d.visible));
                break;
            case LogColumn::Timestamp:
                defs.push_back(ColumnDef::timestamp(d.visible));
                break;
            case LogColumn::Actions:
                defs.push_back(ColumnDef::actions(d.visible));
                break;
            case LogColumn::Content:
                defs.push_back(ColumnDef::content(d.visible));
                break;
            case LogColumn::Custom:
                defs.push_back(ColumnDef::create(d.name, d.ty, components::ColumnSize{80, 0, false}, d.visible,
                                                 d.is_default, d.log_type));
                break;
        }
    }
    // Entries for another log type are dropped. For example, the Timestamp definition is K8s-only,
    // so it stays only in a K8s tab or a tab of type All.
    std::erase_if(defs, [&](const components::ColumnDef& c) { return !for_log_type(c.log_type, log_type); });
    columns = defs;
    // The visible names, without hidden columns, are joined with ", " for the debug log.
    std::string shown;
    for (const auto& c : columns)
        if (c.visible && !hidden_columns.count(c.column)) shown += (shown.empty() ? "" : ", ") + c.name;
    SPDLOG_LOGGER_DEBUG(logger(), "Applying column set {}: columns {}", set.name, shown);

    // Custom columns marked as facets and fitting this tab; the set keeps each name once, in
    // sorted order.
    std::set<std::string> facets;
    for (const CustomColumnData& d : set.column_data)
        if (d.ty.is_custom() && d.facet.value_or(false) && for_log_type(d.log_type, log_type))
            facets.insert(d.ty.name());

    // A failed send is only logged. The tab's columns are already replaced at this point.
    if (auto sent = log_view_msg_sender.send(LogViewMsg{LogViewMsg::ColumnConfig{set, facets}}); !sent)
        SPDLOG_LOGGER_WARN(logger(), "Could not update column config: {}", sent.message());
    // An open menu copy is refreshed, so it shows the new set instead of the old columns.
    if (saved_columns) saved_columns = columns;
    log_data_table.reset_column_widths = true;

    // The worker gets the compiled pattern and the facets. The facets are moved into this message,
    // which comes after the message above copied them.
    WorkerSender sender = log_stream->search_svc->read()->sender;
    if (auto sent = sender.send(worker_msg::ApplyColumnConfig{pattern.value(), std::move(facets)}); !sent)
        SPDLOG_LOGGER_ERROR(logger(), "Failed to extract column data: {}", sent.message());
}

}  // namespace trelvan::logview
