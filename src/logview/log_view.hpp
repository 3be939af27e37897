#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app_view.hpp"
#include "core/kube/log_stream.hpp"
#include "core/settings/config.hpp"
#include "core/settings/log_column.hpp"
#include "core/settings/saved_search.hpp"
#include "logview/bookmarks_view.hpp"
#include "logview/column_selector.hpp"
#include "logview/components/log_data_table.hpp"
#include "logview/components/stream_notice.hpp"
#include "logview/detail_log_view.hpp"
#include "logview/extract_custom_columns.hpp"
#include "logview/facet_view.hpp"
#include "logview/findings_view.hpp"

namespace trelvan::logview {

enum class SearchMode : uint8_t { CaseInsensitive = 0, Regex = 1 };

// The query of the search box's text: in CaseInsensitive mode the text taken literally, without regard to case;
// in Regex mode the text as typed.
std::string search_query(const std::string& text, SearchMode mode);

// A jump of the main table: the row to bring to the top, marked or not.
struct Jump {
    uint64_t row = 0;
    bool with_highlight = false;
    friend bool operator==(const Jump&, const Jump&) = default;
};

// What the pane's keys do, given the rows in view (first, last) and all rows of the log.
struct KeyPresses {
    bool page_down = false, page_up = false, arrow_down = false, arrow_up = false;
};
std::optional<Jump> jump_for_keys(const KeyPresses& keys, uint64_t first, uint64_t last, uint64_t row_count);

// The row of the first line of `shown` dated within the minute of `time`.
std::optional<uint64_t> first_row_of_minute(const LogList& shown, const DateTime& time);

// The log pane of one tab: the main table of the log's lines and what leads to its jumps.
class LogView final : public app::AppView {
public:
    LogView(LogType log_type, uint64_t view_number, app::Subscription subscription, Sender<LogViewMsg> to_facets);
    LogView(LogView&&) = default;

    void show(kit::Context& ctx, app::AppCtx& app_ctx) override;
    kit::RichText title() const override { return kit::RichText(title_text); }
    std::optional<kit::TextLayout> details(kit::Context& ctx) const override;
    void on_close(app::AppCtx& app_ctx) override;

    void show_internal(kit::Context& ctx, app::AppCtx& app_ctx);

    // Replaces (and so stops) an earlier stream.
    void attach(std::unique_ptr<LogStreamData> stream);
    // Opens the logs of the pods and attaches them; returns the log's search service.
    SharedSearchSvc load_k8s_logs(kit::Context& ctx, app::AppCtx& app_ctx, std::vector<SearchPtr> first_searches,
                                  const app::LoadPodsData& pods, std::optional<ProxyConfig> proxy);

    // All lines of the log, also while a facet filter shows fewer; 0 without a stream.
    static uint64_t get_row_count(const std::unique_ptr<LogStreamData>& stream);

    // Empties all lines, facet counts, findings lists and per-minute counts, each under its own lock.
    void clear_log_data();
    // Adds a search made from the saved search to the log; nothing without a stream.
    void run_saved_search(const SavedSearch& saved);

    // The content of the open "Select columns" menu; a choice in its "Custom columns" submenu goes to `action`.
    void show_column_selector(kit::Context& ctx, app::AppCtx& app_ctx, std::optional<CustomColumnAction>& action);
    // Rebuilds the columns from the set and hands its expression and facets to the worker. A set whose
    // expression does not compile is refused with a toast; the tab stays as it was.
    void apply_column_config(const CustomColumnConfig& set, app::AppCtx& app_ctx);

    // Fields that own other data first.
    std::string title_text;
    std::optional<app::LoadPodsData> pods;
    std::string search_text;
    // Why the search box's text could not start a search; shown beside the box until the text changes.
    std::optional<std::string> search_error;
    std::string search_error_text;
    FindingsView findings_view;
    std::unique_ptr<LogStreamData> log_stream;
    components::LogDataTable log_data_table;
    components::StreamStrip stream_strip;
    app::Subscription subscription;
    std::vector<components::ColumnDef> columns;
    // The copy the column menu edits while it is shown.
    std::optional<std::vector<components::ColumnDef>> saved_columns;
    ExtractCustomColumnsView extract_custom_columns_view;
    std::unordered_set<LogColumn> hidden_columns;
    std::string saved_search_filter;
    Sender<LogViewMsg> log_view_msg_sender;
    uint64_t view_number;
    uint64_t first_shown_row = 0;
    uint64_t last_shown_row = 0;
    bool stick_to_bottom = true;
    bool show_timeline = false;
    SearchMode search_mode = SearchMode::CaseInsensitive;
    std::optional<components::TableAction> pending_action;
    bool scroll_to_bottom = false;
    // "Clear log data" emptied the log: until lines come again it says so instead of loading.
    bool cleared = false;
    LogType log_type;
    BookmarksView bookmarks_view;
    DetailLogView detail_log_view;

private:
    // What the toolbar asks of the rest of the frame.
    struct ToolbarRequests {
        bool clear = false;
        std::optional<std::pair<std::string, std::string>> new_search;  // name, query
        std::optional<SavedSearch> saved_search;
        // The save dialog is modal: it runs once the shown list is released, so the worker is not held up.
        bool save = false;
        std::optional<CustomColumnAction> column_action;
    };

    void handle_keys(kit::Context& ctx, std::optional<Jump>& jump);
    void show_toolbar(kit::Context& ctx, app::AppCtx& app_ctx, ToolbarRequests& requests);
    void show_search_box(kit::Context& ctx, ToolbarRequests& requests);
    void start_search(const std::string& name, const std::string& query);
    void show_table(kit::Context& ctx, app::AppCtx& app_ctx, const LogList& shown, std::optional<Jump> jump);
    static void line_not_found(app::AppCtx& app_ctx);
    // The timeline (or a separator while it is off); the jump to the first shown line of a clicked minute.
    std::optional<Jump> show_timeline_panel(kit::Context& ctx, const LogList& shown);

    bool focus_search_box_ = false;
};

// The tab's hover text of a pod log: the context, then per pod its namespace (when it changes), the pod and
// its containers, one per line.
kit::TextLayout pod_tab_details(kit::Context& ctx, const app::LoadPodsData& pods);

}  // namespace trelvan::logview
