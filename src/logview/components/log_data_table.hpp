#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/color.hpp"
#include "core/base/date_time.hpp"
#include "core/base/uuid.hpp"
#include "core/logs/log_data.hpp"
#include "core/settings/log_column.hpp"
#include "kit/context.hpp"
#include "kit/text_layout.hpp"
#include "logview/components/row_scroll.hpp"

namespace trelvan::logview::components {

// Automatic width with an initial suggestion, a minimum (no maximum) and whether wider text is cut off.
struct ColumnSize {
    float initial = 100.0f;
    float min = 0.0f;
    bool clip = false;
    friend bool operator==(const ColumnSize&, const ColumnSize&) = default;
};

// One column of a log table.
struct ColumnDef {
    std::string name;
    LogColumn column;
    ColumnSize size;
    bool visible = true;
    bool facet = false;
    // A custom column that shows the whole content for lines without a value of its own.
    bool is_default = false;
    LogType log_type = LogType::All;

    static ColumnDef create(std::string name, LogColumn column, ColumnSize size, bool visible, bool is_default,
                            LogType log_type);
    static ColumnDef line(bool visible);
    static ColumnDef actions(bool visible);
    static ColumnDef matches(bool visible);
    static ColumnDef timestamp(bool visible);
    static ColumnDef pod();
    static ColumnDef container();
    static ColumnDef content(bool visible);

    friend bool operator==(const ColumnDef&, const ColumnDef&) = default;
};

struct ConfigureCustomColumns {
    LogDataPtr line;
};
using ContextMenuAction = std::variant<ConfigureCustomColumns>;

// A request of a table for its owner, naming the row's line by id.
struct TableAction {
    enum class Kind { ShowInLog, ShowDetails };
    Kind kind;
    Uuid id;
    static TableAction show_in_log(Uuid id) { return {Kind::ShowInLog, id}; }
    static TableAction show_details(Uuid id) { return {Kind::ShowDetails, id}; }
    friend bool operator==(const TableAction&, const TableAction&) = default;
};

using TableClock = std::chrono::steady_clock;

inline constexpr float kBodyRowHeight = 18.0f;
// Rows one notch of the mouse wheel moves.
inline constexpr double kWheelRows = 3.0;

// The rows a table draws: how many, and the line of a row (asked only for the rows in view).
struct TableRows {
    uint64_t size = 0;
    std::function<const LogDataPtr&(uint64_t)> at;
    static TableRows of(const LogList& lines) {
        return {lines.size(), [&lines](uint64_t row) -> const LogDataPtr& { return lines[size_t(row)]; }};
    }
};

// "YYYY-MM-DD HH:MM:SS[.fff|.ffffff|.fffffffff] UTC"
std::string format_timestamp(const DateTime& dt);
// A line's text as it is drawn: a NUL or other control byte (but the tab) shows as U+FFFD, so nothing of the
// text is hidden and a NUL-terminated field keeps what follows it.
std::string visible_text(std::string_view text);
// White or black text on a highlight background, remembered per colour for the run.
Color32 text_color_on(Color32 background);

// The state of one log table between drawings; `show` draws it once.
class LogDataTable {
public:
    std::optional<uint64_t> selected_row;
    std::optional<uint64_t> first_visible_row;
    uint64_t last_visible_row = 0;
    std::optional<std::pair<uint64_t, TableClock::time_point>> highlight;
    std::optional<std::pair<uint64_t, bool>> scroll_request;  // (row, with highlight)
    std::optional<ContextMenuAction> context_menu_action;
    LogDataPtr clicked_line;
    bool stick_to_bottom = true;
    bool scroll_to_bottom_once = false;
    bool reset_column_widths = false;
    bool highlight_search_matches = false;
    bool bookmarks_enabled = false;
    bool bookmark_list_mode = false;
    std::optional<TableAction> pending_action;

    // The list must not change during the call (the caller holds its read lock).
    void show(kit::Context& ctx, const LogList& lines, const std::vector<ColumnDef>& columns,
              const std::unordered_set<LogColumn>* hidden = nullptr,
              const std::unordered_set<Uuid>* bookmarked = nullptr);
    void show(kit::Context& ctx, const TableRows& rows, const std::vector<ColumnDef>& columns,
              const std::unordered_set<LogColumn>* hidden = nullptr,
              const std::unordered_set<Uuid>* bookmarked = nullptr);

    kit::TextLayout highlight_selected_row(kit::Context& ctx, std::string_view text, uint64_t row,
                                           Color32 text_color) const;
    kit::TextLayout highlight_search_text(kit::Context& ctx, std::string_view text, uint64_t row, const LogData& line,
                                          Color32 text_color, std::optional<std::string_view> column,
                                          bool fallback_to_content) const;

    // Row pitch of the last drawing, for owners that turn rows into offsets.
    float row_pitch() const { return pitch_; }
    // Whether the last drawing ended at the last row.
    bool at_end() const { return at_bottom_; }
    // Whether the user held the table's scroll bar in the last drawing.
    bool scroll_bar_held() const { return bar_held_; }
    // The position of the last drawing: its first row, exact for any length of list.
    const RowScroll& position() const { return scroll_; }
    // Rows wholly in view in the last drawing.
    uint64_t rows_in_view() const { return fit_; }

private:
    void show_header(const std::vector<const ColumnDef*>& shown);
    // `measured`: the toolkit's content widths of the last frame belong to these columns.
    void setup_columns(kit::Context& ctx, const std::vector<const ColumnDef*>& shown, uint64_t rows, bool measured);
    // Whether the column is as wide as its header and the widest value drawn since the last reset.
    bool fits_content(const ColumnDef& c) const;
    void show_rows(kit::Context& ctx, const TableRows& rows, uint64_t count, const std::vector<const ColumnDef*>& shown,
                   const std::unordered_set<Uuid>* bookmarked);
    void show_scroll_bar(kit::Context& ctx, ImVec2 min, ImVec2 max, uint64_t rows);
    float line_number_width(kit::Context& ctx, uint64_t rows) const;
    void show_cell(kit::Context& ctx, const ColumnDef& col, uint64_t row, const LogDataPtr& line,
                   const std::unordered_set<Uuid>* bookmarked);
    void show_matches_cell(kit::Context& ctx, const LogData& line);
    // A click anywhere on the row opens its details, a right-click its menu.
    void row_click_handler(ImVec2 min, ImVec2 max, uint64_t row, const LogDataPtr& line);

    Color32 text_color_;
    bool dark_ = true;
    float pitch_ = kBodyRowHeight;
    bool at_bottom_ = true;
    bool bar_held_ = false;
    RowScroll scroll_;
    uint64_t fit_ = 0;
    // Columns the user sized by hand since the last reset: their widths hold.
    std::unordered_set<std::string> user_widths_;
    // Columns whose width follows their values since the last reset.
    std::unordered_set<std::string> fitted_;
};

// The no-match marker of the Matches column.
void no_highlighter_icon(kit::Context& ctx, float size);

}  // namespace trelvan::logview::components
