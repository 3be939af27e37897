/*
 * The log pane of one tab draws, each frame, the bookmarks, the findings windows, the toolbar, the
 * timeline and the main table of the attached log stream, and turns keys, clicks and table
 * requests into jumps of that table. show first takes the pending action of the bookmarks or
 * findings tables, then show_internal holds the read lock of the shown line list (the
 * facet-filtered one while a filter is active) while it draws what needs those lines. Toolbar
 * requests gathered meanwhile run only after that lock is released. stick_to_bottom and
 * scroll_to_bottom carry the follow-the-end state from frame to frame and into the table.
 */
#include "logview/log_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/color_util.hpp"
#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/logs/log_worker.hpp"
#include "kit/input.hpp"
#include "logview/components/stream_notice.hpp"
#include "logview/constants.hpp"
#include "logview/save_log_data_view.hpp"

namespace trelvan::logview {
namespace {

auto logger() {
    return logging::get("trelvan::log_view");
}

}  // namespace

// Each key that applies overwrites the jump, so with several keys pressed the later check wins: up
// beats down, and arrows beat page keys.
std::optional<Jump> jump_for_keys(const KeyPresses& keys, uint64_t first, uint64_t last, uint64_t row_count) {
    std::optional<Jump> jump;
    // Page down brings the last visible row to the top, and only while rows remain after it.
    if (keys.page_down && row_count > last + 1) jump = Jump{last, false};
    // Page up moves back by one view height (last - first), clamped at row 0; first < last keeps
    // that difference positive. Example: first 50, last 80 gives row 20; first 10, last 80 gives
    // row 0, since 10 < 70.
    if (keys.page_up && first < last) jump = Jump{first >= last - first ? first - (last - first) : 0, false};
    if (keys.arrow_down && row_count > last + 1) jump = Jump{first + 1, false};
    if (keys.arrow_up && first > 0) jump = Jump{first - 1, false};
    return jump;
}

kit::TextLayout pod_tab_details(kit::Context& ctx, const app::LoadPodsData& data) {
    const float body = app::util::get_body_font_size(ctx);
    ImFont* font = ctx.font(kit::FontId{body, kit::FontFamily::proportional()});
    const Color32 text = app::util::text_color(ctx);
    kit::TextLayout out;
    // A muted grey, as dark as the hover text's background needs.
    out.append(data.kube_context + "\n", ctx.font(kit::FontId{14.0f, kit::FontFamily::proportional()}),
               app::color_util::readable_on(ctx.style().visuals.window_fill, Color32{160, 160, 160, 255}));
    // Consecutive pods of one namespace share a single namespace line, because a header is added
    // only when the namespace differs from the previous pod's.
    std::string previous_ns;
    for (size_t p = 0; p < data.pods.size(); ++p) {
        const PodData& pod = data.pods[p];
        if (pod.namespace_ != previous_ns) out.append(pod.namespace_ + "\n", font, text);
        previous_ns = pod.namespace_;
        const bool last_pod = p + 1 == data.pods.size();
        // The layout's final line has no trailing newline. A pod ends its line only when
        // containers or another pod follow, and a container ends its line unless it is the last of
        // the last pod.
        const char* end = !pod.containers.empty() || !last_pod ? "\n" : "";
        out.append("\u2630 " + pod.name + end, font, text, std::nullopt, body / 2.0f);
        for (size_t c = 0; c < pod.containers.size(); ++c) {
            const bool last = last_pod && c + 1 == pod.containers.size();
            out.append("\u26ED " + pod.containers[c] + (last ? "" : "\n"), font, text, std::nullopt, body * 1.5f);
        }
    }
    return out;
}

LogView::LogView(LogType type, uint64_t number, app::Subscription sub, Sender<LogViewMsg> to_facets)
    : subscription(std::move(sub)),
      columns(constants::default_columns(true)),
      hidden_columns(constants::hidden_columns()),
      log_view_msg_sender(std::move(to_facets)),
      view_number(number),
      log_type(type),
      detail_log_view(type) {}

// Other log types show their title. A K8s log shows nothing until its pods are known, then the pod
// layout.
std::optional<kit::TextLayout> LogView::details(kit::Context& ctx) const {
    if (log_type != LogType::K8s) {
        kit::TextLayout title;
        title.append(title_text, nullptr, app::util::text_color(ctx));
        return title;
    }
    if (!pods) return std::nullopt;
    return pod_tab_details(ctx, *pods);
}

void LogView::on_close(app::AppCtx& app_ctx) {
    SPDLOG_LOGGER_INFO(logger(), "Closing log view");
    app_ctx.unsubscribe(subscription.id);
}

// The search service is handed over before the move empties stream. Resetting cleared lets the new
// stream show its loading state or notice instead of the cleared message.
void LogView::attach(std::unique_ptr<LogStreamData> stream) {
    findings_view.set_data(stream->search_svc);
    log_stream = std::move(stream);
    cleared = false;
}

SharedSearchSvc LogView::load_k8s_logs(kit::Context& ctx, app::AppCtx& app_ctx, std::vector<SearchPtr> first_searches,
                                       const app::LoadPodsData& data, std::optional<ProxyConfig> proxy) {
    std::optional<ProxySettings> settings;
    // Proxy settings exist only when a proxy config is given; otherwise the stream is opened with
    // none.
    if (proxy) settings = ProxySettings{proxy->use_proxy, proxy->proxy_url};
    KubeSvc& kube = app_ctx.kube_svc;
    kit::Repainter repainter = ctx.repainter();
    auto stream = open_log_stream(
        kube, std::move(first_searches), [repainter] { repainter.request(); }, true,
        [&](const LogStreamParts& parts) {
            kube.get_k8s_log_stream(data.pods, data.since_seconds, data.kube_context, data.load_previous_logs, settings,
                                    parts.stop.subscribe(), parts.sender, parts.stopped, parts.status);
        });
    // The service is copied out before attach moves the stream away, so it can still be returned.
    SharedSearchSvc svc = stream->search_svc;
    attach(std::move(stream));
    return svc;
}

// This counts the unfiltered list under its read lock, so the number includes lines that a facet
// filter hides.
uint64_t LogView::get_row_count(const std::unique_ptr<LogStreamData>& stream) {
    return stream ? stream->lines->read()->size() : 0;
}

void LogView::clear_log_data() {
    if (!log_stream) return;
    // cleared makes an empty list show the "cleared" lines instead of the spinner, until attach
    // replaces the stream.
    cleared = true;
    log_processor::clear_log_data(*log_stream->lines, log_stream->search_svc);
}

void LogView::run_saved_search(const SavedSearch& saved) {
    if (!log_stream) return;
    // The read guard is a temporary, so the service lock lasts only for copying the sender. The
    // send that follows runs with no lock held.
    WorkerSender sender = log_stream->search_svc->read()->sender;
    if (auto sent = SearchSvc::add_search(sender, search_from_saved_search(saved)); !sent)
        SPDLOG_LOGGER_ERROR(logger(), "Failed to add search: {}", sent.message());
}

void LogView::start_search(const std::string& name, const std::string& query) {
    // This relies on a stream being attached: it is called only from show_internal, after the
    // check for a missing stream.
    WorkerSender sender = log_stream->search_svc->read()->sender;
    if (auto sent = SearchSvc::search(sender, std::nullopt, name, query, std::nullopt); !sent) {
        SPDLOG_LOGGER_ERROR(logger(), "Failed to search: {}", sent.message());
        search_error = "Invalid regex: " + sent.message();
        // The failing text is kept beside the error, so the toolbar can drop the message once the
        // box text changes.
        search_error_text = search_text;
        return;
    }
    // The box is emptied only on success; a rejected query stays for the user to correct.
    search_text.clear();
}

void LogView::show(kit::Context& ctx, app::AppCtx& app_ctx) {
    bookmarks_view.show(ctx, columns);
    // The bookmarks table's request wins; the findings tables' wait from the last frame.
    pending_action = std::exchange(bookmarks_view.pending_action, std::nullopt);
    if (!pending_action) pending_action = std::exchange(findings_view.show_in_log, std::nullopt);
    // pending_action is reassigned on every frame, so each request is acted on in one frame only.
    show_internal(ctx, app_ctx);
}

void LogView::handle_keys(kit::Context& ctx, std::optional<Jump>& jump) {
    // The shortcut is consumed so no other widget reacts to Ctrl+F as well.
    if (ctx.consume_shortcut(kit::kCtrl, kit::key::F)) {
        // The search box takes the focus in the next frame.
        focus_search_box_ = true;
        ctx.request_repaint();
    }
    KeyPresses keys;
    keys.page_down = ImGui::IsKeyPressed(kit::key::PageDown);
    keys.page_up = ImGui::IsKeyPressed(kit::key::PageUp);
    keys.arrow_down = ImGui::IsKeyPressed(kit::key::Down);
    keys.arrow_up = ImGui::IsKeyPressed(kit::key::Up);
    // Without a navigation key, no row count is read, so the line list is not locked.
    if (!(keys.page_down || keys.page_up || keys.arrow_down || keys.arrow_up)) return;
    const uint64_t n = get_row_count(log_stream);
    if (auto j = jump_for_keys(keys, first_shown_row, last_shown_row, n)) {
        jump = j;
        // Any key jump leaves the end of the log, so following stops; otherwise the next frame
        // would scroll back.
        stick_to_bottom = false;
    }
}

void LogView::show_internal(kit::Context& ctx, app::AppCtx& app_ctx) {
    extract_custom_columns_view.show(ctx, app_ctx, *this);
    const bool pointer_over = app::util::ui_contains_pointer();
    // Turning the mouse wheel over the pane stops following the end, so the user's scroll is kept.
    if (pointer_over && ImGui::GetIO().MouseWheel != 0.0f) stick_to_bottom = false;

    // Log panes take their bus messages and ignore them.
    while (subscription.poll()) {
    }

    // The findings windows are drawn before the main line list is locked.
    findings_view.show_windows(ctx, app_ctx, columns);

    std::optional<Jump> jump;
    if (pointer_over) handle_keys(ctx, jump);

    if (!log_stream) {
        ImGui::TextUnformatted("Please select a pod");
        return;
    }
    bool filtered;
    { filtered = log_stream->search_svc->read()->facet_filter_active; }
    ToolbarRequests requests;
    {
        const SharedLines& list = filtered ? log_stream->filtered_lines : log_stream->lines;
        auto shown = list->read();
        detail_log_view.show_window(ctx, *shown);
        // A ShowInLog request stops following before show_table, or the table would stay at the
        // end instead of jumping.
        if (pending_action && pending_action->kind == components::TableAction::Kind::ShowInLog) stick_to_bottom = false;
        show_toolbar(ctx, app_ctx, requests);
        if (shown->empty()) {
            // A log that cannot be loaded, or has nothing to show, says why; it is only loading while nothing is
            // known of it or a first request is on its way.
            const StreamStatus::Snapshot status = log_stream->status->snapshot();
            const std::vector<std::string> cleared_lines =
                cleared ? std::vector<std::string>{"The log data was cleared", "Waiting for new lines"}
                        : std::vector<std::string>{};
            if (components::shows_stream_notice(status)) {
                components::show_stream_notice(ctx, status, cleared_lines);
            } else if (cleared) {
                components::show_notice_lines(cleared_lines, false);
            } else {
                app::util::spinner(ctx);
            }
            // With nothing shown, the requested line cannot be found, so the user is warned and
            // the request dropped.
            if (pending_action) {
                line_not_found(app_ctx);
                pending_action.reset();
            }
        } else {
            // Sources that fail or wait stay in sight above the lines of the others.
            stream_strip.show(ctx, *log_stream->status);
            if (auto to_minute = show_timeline_panel(ctx, *shown)) {
                // The clicked minute wins over a request of the findings tables in this frame.
                jump = to_minute;
                pending_action.reset();
            }
            show_table(ctx, app_ctx, *shown, jump);
        }
    }
    // Whatever reaches the worker waits here, with no lock of the log held: its channel is bounded and the
    // worker needs those locks to empty it.
    if (requests.new_search) start_search(requests.new_search->first, requests.new_search->second);
    // The removal marked in the strip is sent here, after the list lock is gone, for the same
    // reason as new searches.
    findings_view.remove_marked();
    if (requests.clear) clear_log_data();
    if (requests.column_action) {
        if (auto* apply = std::get_if<CustomColumnAction::Apply>(&requests.column_action->value))
            apply_column_config(apply->config, app_ctx);
        else if (auto* edit = std::get_if<CustomColumnAction::Edit>(&requests.column_action->value))
            extract_custom_columns_view.edit_column_set(edit->key, edit->config);
    }
    if (requests.saved_search) run_saved_search(*requests.saved_search);
    // Saving is started last, with no lock of the log held, and reports its result through the
    // toasts.
    if (requests.save) SaveLogDataView::save(log_stream.get(), app_ctx.toasts.sender(ctx.repainter()));
}

void LogView::line_not_found(app::AppCtx& app_ctx) {
    app_ctx.toasts.warning("The line cannot be selected. Make sure the log is not filtered and then try again.")
        .duration(10.0f);
}

// The pending action's line is found by id with a linear scan. ShowInLog turns it into a
// highlighted jump; any other kind opens the details at that row.
void LogView::show_table(kit::Context& ctx, app::AppCtx& app_ctx, const LogList& shown, std::optional<Jump> jump) {
    std::optional<uint64_t> details_row;
    if (pending_action) {
        auto it = std::find_if(shown.begin(), shown.end(),
                               [&](const LogDataPtr& l) { return l->id() == pending_action->id; });
        if (it == shown.end()) {
            line_not_found(app_ctx);
        } else {
            const uint64_t r = uint64_t(it - shown.begin());
            if (pending_action->kind == components::TableAction::Kind::ShowInLog)
                jump = Jump{r, true};
            else
                details_row = r;
        }
    }

    components::LogDataTable& table = log_data_table;
    // When the toolbar turned following on, the table sticks to the end again, with a single
    // scroll to it only if the table was not already sticking.
    if (scroll_to_bottom) {
        scroll_to_bottom = false;
        if (!table.stick_to_bottom) table.scroll_to_bottom_once = true;
        table.stick_to_bottom = true;
        stick_to_bottom = true;
    } else {
        // When the pane resumes following while the table does not, one scroll to the end brings
        // the table back before it sticks.
        if (!table.stick_to_bottom && stick_to_bottom) table.scroll_to_bottom_once = true;
        table.stick_to_bottom = stick_to_bottom;
    }

    ImGui::PushID("log_view_content");
    table.bookmarks_enabled = true;
    // The scroll request is cleared each frame, so a jump is applied once and not repeated.
    table.scroll_request.reset();
    if (jump) table.scroll_request = std::make_pair(jump->row, jump->with_highlight);
    table.show(ctx, shown, columns, &hidden_columns, &bookmarks_view.ids);
    ImGui::PopID();
    // A jump, or the scroll bar dragged away from the end, switches the table's sticking off; the pane follows it,
    // or the next frame would take the table back to the end.
    if (jump || !table.stick_to_bottom) stick_to_bottom = false;
    // Exchanging the clicked line clears it, so one click toggles a bookmark exactly once.
    if (LogDataPtr clicked = std::exchange(table.clicked_line, nullptr)) bookmarks_view.toogle_bookmark(clicked);
    if (auto action = std::exchange(table.context_menu_action, std::nullopt)) {
        // Choosing to configure custom columns from a line's menu opens the column editor with
        // that line's text.
        if (auto* configure = std::get_if<components::ConfigureCustomColumns>(&*action); configure && configure->line)
            extract_custom_columns_view.open_new(std::string(configure->line->content()));
    }

    // The rows in view are kept for the next frame's key handling; first defaults to 0 when the
    // table reports none.
    first_shown_row = table.first_visible_row.value_or(0);
    last_shown_row = table.last_visible_row;
    table.highlight_search_matches = true;
    // A row selected in the table overrides the details row from a pending action; both table
    // fields are reset, so each selection is handled once.
    if (table.selected_row) details_row = table.selected_row;
    table.selected_row.reset();
    table.pending_action.reset();
    if (details_row) detail_log_view.open_at(ctx, *details_row, shown);
}

}  // namespace trelvan::logview
