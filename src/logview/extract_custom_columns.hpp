#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/app_view.hpp"
#include "core/base/color.hpp"
#include "core/base/regex.hpp"
#include "core/settings/custom_column_config.hpp"
#include "core/settings/log_column.hpp"
#include "logview/components/log_data_table.hpp"

namespace trelvan::logview {

class LogView;

namespace extract_custom_columns {

// The characters a column name may hold: a-z, A-Z, 0-9.
const std::unordered_set<char>& allowed_column_chars();
// A named group, with at most one nested parenthesis, in the text of an expression.
const Regex& capture_group_regex();
// The name part inside such a group.
const Regex& capture_group_name();

// An entry of a column set made from a table column; a fresh id, no sample.
CustomColumnData from_column_def(const components::ColumnDef& def);
// The seven default columns as entries of a set.
std::vector<CustomColumnData> init_column_data(bool content_visible);
// A new, empty set.
CustomColumnConfig new_config();

// The coloured pieces of the Regex field's text: the group being renamed stands out from the other groups,
// and both from the text around them.
struct RegexLayoutJob {
    struct Segment {
        std::string text;
        Color32 color;
    };
    std::vector<Segment> segments;
};
RegexLayoutJob layout_regex(const std::string& text, const std::string& editing_name, bool dark);

// Whether renaming a column from `old_name` to `text` is refused, and why (the toast's text).
std::optional<std::string> rename_refusal(const std::string& text, const std::vector<std::string>& custom_names);
// The expression with every opening of the group `old_name` turned into one of `new_name`; an error when
// `old_name` makes no valid expression.
Result<std::string> rename_group(const std::string& regex, const std::string& old_name, const std::string& new_name);

}  // namespace extract_custom_columns

// The window "Configure custom columns" of one log tab: builds a column set from a sample line or edits a stored
// one, stores it and applies it to the tab.
class ExtractCustomColumnsView {
public:
    ExtractCustomColumnsView();

    // Draws the window while it is open, then acts on what was done in it.
    void show(kit::Context& ctx, app::AppCtx& app_ctx, LogView& view);
    // Opens the window on a new set, with `line` as the test data.
    void open_new(std::string line);
    // Opens the window on a stored set; a set of the first version gets the pod log columns.
    void edit_column_set(std::string key, CustomColumnConfig set);
    // Rebuilds the column list from the compiled expression and the test data.
    void extract_columns();
    // Runs the generator over the test data and takes its expression and flags.
    bool generate();
    // Stores the set being edited, under its key or a new one; returns the set to apply.
    CustomColumnConfig save_column_set(app::AppCtx& app_ctx);
    void delete_column_set(app::AppCtx& app_ctx);
    bool can_apply() const;
    // The rename rule for the column at `index`: refused with a toast, or the entry and the expression renamed;
    // true when the expression changed. `custom_names` are the custom columns as the drawing began.
    bool rename_column(app::AppCtx& app_ctx, size_t index, const std::string& text,
                       const std::vector<std::string>& custom_names);
    // Compiles the expression (absent when it does not compile) and rebuilds the column list.
    void recompile();

    std::string test_data;
    CustomColumnConfig config;
    std::vector<std::string> reserved_names{"Pod", "Container"};
    std::string editing_name;
    std::optional<std::string> key;
    std::unordered_set<LogColumn> hidden_columns;
    std::unordered_map<std::string, extract_custom_columns::RegexLayoutJob> layout_cache;
    std::optional<Regex> compiled_regex;
    bool open = false;
    bool reserved_name_used = false;
    bool focus_name_request = true;

private:
    struct Flags {
        bool test_changed = false, regex_changed = false, generate = false, close = false;
        std::optional<CustomColumnConfig> to_apply;
    };
    void show_editor(kit::Context& ctx, app::AppCtx& app_ctx, Flags& flags);
    void show_regex_field(kit::Context& ctx, app::AppCtx& app_ctx, Flags& flags);
    void show_default_picker(kit::Context& ctx);
    void show_default_choices(kit::Context& ctx, std::optional<Uuid>& clicked);
    void show_column_item(kit::Context& ctx, app::AppCtx& app_ctx, size_t index, bool inert,
                          const std::vector<std::string>& custom_names, Flags& flags);
    // The last flags of every column seen since the set was opened or generated, by kind and name.
    std::unordered_map<std::string, CustomColumnData> remembered_columns_;
    // The id the name fields are numbered from, by position in the list.
    unsigned int name_field_base_ = 0;
    const extract_custom_columns::RegexLayoutJob& cached_layout(const std::string& text, bool dark, float width);
};

}  // namespace trelvan::logview
