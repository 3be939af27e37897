/*
 * Draws a log tab's search findings: a strip of selectable labels, one per search that has
 * findings, and a floating window per search that lists its matches in a log table and has fields
 * to rename, recolour or re-query it. The strip and the windows read the search service under its
 * lock and only record what the user asked for. A middle click sets marked_for_removal, window
 * edits collect in a Changes value, and the save button sets to_save. remove_marked, apply and
 * save_search then act after the lock is released, sending removals and new queries to the worker.
 */
#include "logview/findings_view.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/settings/saved_search.hpp"
#include "logview/log_view.hpp"
#include "kit/input.hpp"
#include "kit/text_layout.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview {
namespace {

constexpr char32_t kRemoveGlyph = U'\uE4F8';
constexpr char32_t kSaveGlyph = U'\uE310';

auto logger() {
    return logging::get("trelvan::findings_view");
}

// A failed send is only logged; the caller carries on.
void remove_search(const WorkerSender& sender, const SearchPtr& search) {
    if (auto sent = SearchSvc::remove_search(sender, search); !sent)
        SPDLOG_LOGGER_WARN(logger(), "Failed to remove active search: {}", sent.message());
}

}  // namespace

void FindingsView::show_search_list(kit::Context& ctx) {
    if (!search_svc) return;
    bool changed = false;
    {
        auto svc = search_svc->read();
        // The label uses the body font size in the proportional family, so its measured size
        // matches what is drawn.
        ImFont* font = ctx.font(kit::FontId{app::util::get_body_font_size(ctx), kit::FontFamily::proportional()});
        const Color32 normal = ctx.style().visuals.widgets.noninteractive.fg_stroke.color;
        const Color32 picked = ctx.selection().stroke.color;
        int n = 0;
        for (const SearchPtr& search : svc->searches) {
            auto found = svc->findings.find(search);
            // Searches with no entry in findings get no label.
            if (found == svc->findings.end()) continue;
            const bool is_selected = search->id == selected;
            kit::TextLayout label;
            // The icon is drawn in the search's own colour, then "name: count" in the selection
            // colour when picked; a search "errors" with 12 findings reads "errors: 12".
            label.append(kit::utf8_of(search->icon()), font, search->color());
            label.append(fmt::format("{}: {}", search->name(), found->second.size()), font,
                         is_selected ? picked : normal, std::nullopt, 2.0f);
            // Every label after the first continues on the same line, which makes the strip
            // horizontal.
            if (n) ImGui::SameLine();
            // n also numbers the ids, so two searches with equal names do not clash.
            ImGui::PushID(n++);
            // A label the strip's view cuts is left out until the strip scrolls it wholly into view; one wider
            // than the view is shown as far as it goes.
            const ImVec2 size = label.size();
            const float x = ImGui::GetCursorScreenPos().x;
            const ImVec2 view_min = ImGui::GetWindowDrawList()->GetClipRectMin();
            const ImVec2 view_max = ImGui::GetWindowDrawList()->GetClipRectMax();
            // Half a pixel of slack absorbs rounding at the clip edges.
            const bool whole = x >= view_min.x - 0.5f && x + size.x <= view_max.x + 0.5f;
            if (!whole && size.x <= view_max.x - view_min.x) {
                // A dummy of the label's size keeps the strip's width, so its scroll range does
                // not shrink while labels are hidden.
                ImGui::Dummy(size);
                ImGui::PopID();
                continue;
            }
            // Clicking the label that is already selected changes nothing.
            if (kit::layout_selectable("##search", label, is_selected) && !is_selected) {
                selected = search->id;
                changed = true;
            }
            // This only marks the search; remove_marked removes it later, outside the service
            // lock.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Middle)) marked_for_removal = search;
            ImGui::PopID();
        }
    }
    if (!changed) return;
    // Opens the newly selected search's window and closes every other one.
    for (auto& [id, state] : windows) state.open = id == selected;
    // The window is laid out from the next frame on.
    ctx.request_repaint();
}

void FindingsView::remove_marked() {
    // Taking and clearing the mark in one step means a marked search is removed at most once.
    SearchPtr search = std::exchange(marked_for_removal, nullptr);
    if (!search || !search_svc) return;
    // The sender is copied under a read guard that ends with this statement, so the send runs with
    // no lock held.
    WorkerSender sender = search_svc->read()->sender;
    remove_search(sender, search);
}

void FindingsView::show_windows(kit::Context& ctx, app::AppCtx& app_ctx,
                                const std::vector<components::ColumnDef>& columns) {
    if (!search_svc) return;
    Changes changes;
    const app::util::WndPlacement place = app::util::get_wnd_bottom_right_pos();
    {
        auto svc = search_svc->read();
        for (const auto& [search, findings] : svc->findings) {
            // A window's state is created the first time its search is seen and kept afterwards,
            // so edits in its fields survive across frames.
            auto [it, made] = windows.try_emplace(search->id);
            WndState& state = it->second;
            if (made) {
                state.name = search->name();
                state.query = search->query.source();
                state.last_query = state.query;
                // With "###", ImGui builds the window id only from the part after it, so renaming
                // the search keeps the same window, with its position and size.
                state.id = "###findings_" + search->id.to_string();
                state.color = search->color();
            }
            if (!state.open) continue;
            // Placed at the bottom right only the first time this window is ever used.
            ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
            ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
            const std::string title = search->name() + state.id;
            if (ImGui::Begin(title.c_str(), &state.open)) show_window(ctx, search, findings, state, columns, changes);
            ImGui::End();
            // Closing the window also clears the strip's selection.
            if (!state.open) selected = Uuid{};
        }
    }
    // Runs after the read guard is gone, since apply reads the service again and sends to the
    // worker.
    apply(changes);
    if (to_save) save_search(app_ctx);
}

void FindingsView::show_window(kit::Context& ctx, const SearchPtr& search, const LogList& findings, WndState& state,
                               const std::vector<components::ColumnDef>& columns, Changes& changes) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name:");
    ImGui::SameLine();
    // A rename is recorded only when enter submits the field; typing alone changes just the
    // window's copy of the name.
    if (kit::text_edit("##name", state.name, nullptr, 160.0f, "Update the name and press enter to apply").submitted())
        changes.rename = std::make_pair(search, state.name);
    ImGui::SameLine();
    ImGui::TextUnformatted("Color:");
    ImGui::SameLine();
    if (kit::color_edit("##color", state.color)) changes.color = std::make_pair(search, state.color);
    ImGui::SameLine();
    ImGui::TextUnformatted("Search:");
    ImGui::SameLine();
    if (kit::text_edit("##query", state.query, nullptr, 240.0f, "Update the search and press enter to apply")
            .submitted() &&
        state.query != state.last_query) {
        state.last_query = state.query;
        changes.query = std::make_pair(search, state.query);
    }

    const kit::RichText save_icon = app::util::icon(kSaveGlyph), remove_icon = app::util::icon(kRemoveGlyph);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float group = kit::button_width(ctx, save_icon) + spacing + kit::button_width(ctx, remove_icon);
    ImGui::SameLine();
    // Right-aligns the save and remove buttons by measuring the group back from the content's
    // right edge, but never to the left of where the line already is, so in a narrow window they
    // do not overlap the fields.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - group));
    if (kit::button(ctx, save_icon, "Add to saved searches")) to_save = search;
    ImGui::SameLine();
    if (kit::button(ctx, remove_icon, "Remove search")) changes.removal = search;

    ImGui::Separator();
    if (ImGui::BeginChild("findings", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        if (findings.empty()) {
            app::util::centred_text("No data");
        } else {
            components::LogDataTable& table = state.table;
            // The user's own scrolling (the wheel over the table, its scroll bar held, the keys) lets go of the
            // end before the table draws, so the table does not pull the view back there.
            const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
            const bool dragging = table.scroll_bar_held();
            if ((hovered && ImGui::GetIO().MouseWheel != 0.0f) || dragging) state.follow_end = false;
            // Any scroll request from the last frame is dropped; only a key jump below sets a new
            // one.
            table.scroll_request.reset();
            if (hovered || ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
                KeyPresses keys;
                keys.page_down = ImGui::IsKeyPressed(kit::key::PageDown);
                keys.page_up = ImGui::IsKeyPressed(kit::key::PageUp);
                keys.arrow_down = ImGui::IsKeyPressed(kit::key::Down);
                keys.arrow_up = ImGui::IsKeyPressed(kit::key::Up);
                // The jump starts from the table's visible rows, taking row 0 as the first before
                // the table has drawn once.
                if (auto j = jump_for_keys(keys, table.first_visible_row.value_or(0), table.last_visible_row,
                                           findings.size())) {
                    table.scroll_request = std::make_pair(j->row, false);
                    state.follow_end = false;
                }
            }
            // While following, the table keeps itself scrolled to the last row, so new findings
            // come into view.
            table.stick_to_bottom = state.follow_end;
            table.show(ctx, findings, columns, nullptr, nullptr);
            if (table.scroll_bar_held()) state.follow_end = false;
            // Scrolled back to the end by hand: follow it again.
            if (!state.follow_end && !table.scroll_bar_held() && !table.scroll_request && table.at_end()) state.follow_end = true;
            // The table's pending action is handed on and cleared, so each one is reported once.
            show_in_log = std::exchange(table.pending_action, std::nullopt);
            // Selection, clicked line and context-menu action are cleared every frame, so none of
            // them carries over to the next.
            table.selected_row.reset();
            table.clicked_line = nullptr;
            table.context_menu_action.reset();
        }
    }
    ImGui::EndChild();
}

void FindingsView::apply(const Changes& changes) {
    // Colour and name are set on the search directly and need no message to the worker.
    if (changes.color) changes.color->first->set_color(changes.color->second);
    if (changes.rename) changes.rename->first->set_name(changes.rename->second);
    if (!changes.removal && !changes.query) return;
    WorkerSender sender = search_svc->read()->sender;
    if (changes.removal) remove_search(sender, changes.removal);
    if (!changes.query) return;
    // The worker removes by id, so the old search goes first and the new one gets a full scan under the same id.
    const auto& [old, text] = *changes.query;
    // A query that does not compile is logged and dropped before anything is removed, so the old
    // search stays in place.
    if (auto compiled = Regex::compile(text); !compiled) {
        SPDLOG_LOGGER_ERROR(logger(), "Failed to add: {}", compiled.message());
        return;
    }
    remove_search(sender, old);
    if (auto sent = SearchSvc::search(sender, old->id, old->name(), text, old->color()); !sent)
        SPDLOG_LOGGER_ERROR(logger(), "Failed to add: {}", sent.message());
}

void FindingsView::save_search(app::AppCtx& app_ctx) {
    // to_save must be set before this is called; it is cleared here so the search is stored once.
    // Each save gets a fresh id, so saving the same search twice adds two entries.
    const SearchPtr search = std::exchange(to_save, nullptr);
    SavedSearch saved{.id = Uuid::new_v4(),
                      .name = search->name(),
                      .query = search->query,
                      .color = search->color(),
                      .icon = search->icon(),
                      .is_default = false,
                      .edit_mode = false};
    app_ctx.toasts.add_when_saved(kit::ToastKind::Info, "Added to saved searches").closable(true).show_progress(true);
    app_ctx.config->borrow_mut()->saved_searches.push_back(std::move(saved));
}

}  // namespace trelvan::logview
