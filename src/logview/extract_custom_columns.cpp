/*
 * Drives the editor window for a custom column set: a name, test data, a regex whose named groups
 * become columns, and the column list with its facet, visible and default flags. The helper
 * functions build default column data, colour the regex by group, and check and apply renames. The
 * view keeps a config and a compiled regex. show draws the editor, which only records Flags, then
 * acts on them after the window: generate, recompile (which re-extracts columns from the test
 * data), close or apply. Columns seen before are remembered by kind and name, so their flags and
 * ids survive regex edits.
 */
#include "logview/extract_custom_columns.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"
#include "kit/dnd_list.hpp"
#include "kit/style.hpp"
#include "kit/widgets.hpp"
#include "logview/constants.hpp"
#include "logview/log_view.hpp"
#include "logview/regex_helper.hpp"

namespace trelvan::logview {
namespace extract_custom_columns {

// Built once on first use and holding only ASCII letters and digits, so every byte of a multi-byte
// UTF-8 character is refused.
const std::unordered_set<char>& allowed_column_chars() {
    static const std::unordered_set<char> chars = [] {
        std::unordered_set<char> s;
        for (char c = 'a'; c <= 'z'; ++c) s.insert(c);
        for (char c = 'A'; c <= 'Z'; ++c) s.insert(c);
        for (char c = '0'; c <= '9'; ++c) s.insert(c);
        return s;
    }();
    return chars;
}

const Regex& capture_group_regex() {
    // Matches a named group written (?<name>...) or (?P<name>...) up to a closing parenthesis; the
    // lazy parts keep each match as short as the pattern allows, and group 1 is the name.
    static const Regex r = Regex::must(R"(\(\?P?<(\w+)>(.*?(\([^)]*\))?[^)]*?)\))");
    return r;
}

const Regex& capture_group_name() {
    // The first bracketed name in a group's text, brackets included.
    static const Regex r = Regex::must(R"(<([^<>]+)>)");
    return r;
}

// Each conversion gets a fresh id, so two calls on the same definition give distinct entries.
CustomColumnData from_column_def(const components::ColumnDef& def) {
    CustomColumnData d;
    d.id = Uuid::new_v4();
    d.ty = def.column;
    d.visible = def.visible;
    d.facet = def.facet;
    d.log_type = def.log_type;
    d.is_default = def.is_default;
    d.name = def.name;
    return d;
}

std::vector<CustomColumnData> init_column_data(bool content_visible) {
    std::vector<CustomColumnData> out;
    for (const auto& def : constants::default_columns(content_visible)) out.push_back(from_column_def(def));
    return out;
}

CustomColumnConfig new_config() {
    // Empty texts and the default columns with Content visible.
    return CustomColumnConfig{"", "", 1, init_column_data(true)};
}

// Splits the regex into coloured segments: text outside named groups is plain, each group gets the
// group colour, and the group named editing_name gets the edit colour. Example: "a(?<x>b)c" with
// editing_name "x" gives "a" plain, "(?<x>b)" edited and "c" plain.
RegexLayoutJob layout_regex(const std::string& text, const std::string& editing_name, bool dark) {
    const Color32 plain = dark ? Color32{96, 96, 96, 255} : Color32{160, 160, 160, 255};
    const Color32 group = dark ? Color32{200, 200, 200, 255} : Color32{41, 41, 41, 255};
    const Color32 edited = dark ? Color32{70, 141, 198, 255} : Color32{0, 71, 128, 255};
    RegexLayoutJob job;
    auto add = [&](size_t from, size_t to, Color32 color) {
        if (to > from) job.segments.push_back({text.substr(from, to - from), color});
    };
    size_t at = 0;
    for (const Regex::Span& m : capture_group_regex().find_all(text)) {
        // An empty match adds nothing and leaves `at` where it is.
        if (m.end == m.start) continue;
        add(at, m.start, plain);
        const std::string_view segment(text.data() + m.start, m.end - m.start);
        bool is_edited = false;
        // The name is compared without its angle brackets, which the slice strips from both ends.
        if (auto name = capture_group_name().find(segment); name && name->end - name->start >= 2)
            is_edited = segment.substr(name->start + 1, name->end - name->start - 2) == editing_name;
        add(m.start, m.end, is_edited ? edited : group);
        at = m.end;
    }
    // The tail after the last group, or the whole text when there is none.
    add(at, text.size(), plain);
    return job;
}

std::optional<std::string> rename_refusal(const std::string& text, const std::vector<std::string>& custom_names) {
    // The duplicate check ignores case, so "Level" is refused while a custom column "level"
    // exists; the list holds the kind names, including the edited column's own.
    const std::string lower = utf8::to_lower(text);
    for (const std::string& name : custom_names)
        if (utf8::to_lower(name) == lower) return fmt::format("Column with name {} already exists", text);
    const auto& allowed = allowed_column_chars();
    // Each byte must be an ASCII letter or digit.
    for (char c : text)
        if (!allowed.count(c)) return std::string("Only alphanummeric values are valid.");
    return std::nullopt;
}

// Rewrites each opening of the group old_name to ?<new_name> and copies the rest of the regex
// unchanged; a ?P< opening becomes ?<. Example: renaming "lvl" to "level" in "(?P<lvl>\w+)" gives
// "(?<level>\w+)". old_name enters the pattern as is, and a compile error is returned as the
// result.
Result<std::string> rename_group(const std::string& regex, const std::string& old_name, const std::string& new_name) {
    auto opening = Regex::compile(R"(\?P?<)" + old_name + ">");
    if (!opening) return opening.error();
    std::string out;
    size_t at = 0;
    for (const Regex::Span& m : opening.value().find_all(regex)) {
        if (m.end == m.start) continue;
        // Copy what lies between the previous opening and this one.
        out.append(regex, at, m.start - at);
        out += "?<" + new_name + ">";
        at = m.end;
    }
    out.append(regex, at);
    return out;
}

}  // namespace extract_custom_columns

namespace {

using namespace extract_custom_columns;

// Code points handed to app::util::icon for the drag handle, the availability icons and the two
// buttons.
constexpr char32_t kHandleGlyph = U'\uEAE2';
constexpr char32_t kNotInFilesGlyph = U'\uE2CE';
constexpr char32_t kEverywhereGlyph = U'\uE184';
constexpr char32_t kCopyGlyph = U'\uE1CA';
constexpr char32_t kGenerateGlyph = U'\uE6B6';
constexpr float kSpace = 7.0f;
constexpr float kNameFieldWidth = 200.0f;
constexpr float kWindowWidth = 800.0f, kWindowHeight = 400.0f;

auto logger() {
    return logging::get("trelvan::extract_custom_columns");
}

void heading(kit::Context& ctx, const char* text) {
    kit::label(ctx, kit::RichText(text).with_style(kit::TextStyle::Heading));
}

void info_toast(app::AppCtx& app_ctx, std::string text) {
    app_ctx.toasts.info(std::move(text)).duration(3.5f).closable(true).show_progress(true);
}

// Height of a multi-line field showing `rows` lines: that many line heights plus the frame padding
// above and below.
float text_rows_height(int rows) {
    return ImGui::GetTextLineHeight() * float(rows) + ImGui::GetStyle().FramePadding.y * 2.0f;
}

// A label cut off with an ellipsis where it would pass the region's right edge.
void ellipsis_label(const std::string& text) {
    // Reserves a one-line item as wide as the region, at least one pixel so the rectangle never
    // inverts; when ItemAdd reports it clipped, nothing is drawn.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 size(width, ImGui::GetTextLineHeight());
    ImGui::ItemSize(size);
    const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    if (!ImGui::ItemAdd(rect, 0)) return;
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), rect.Min, rect.Max, rect.Max.x, rect.Max.x, text.c_str(),
                              text.c_str() + text.size(), nullptr);
}

// Names come from the column kinds, which a rename leaves untouched until the next extraction.
std::vector<std::string> custom_kind_names(const std::vector<CustomColumnData>& data) {
    std::vector<std::string> names;
    for (const auto& d : data)
        if (d.ty.is_custom()) names.push_back(d.ty.name());
    return names;
}

// A column by kind and name; one renamed since the last rebuild is not remembered, so it comes back plain.
std::string column_key(const CustomColumnData& d) {
    // Kind and name together keep a custom column apart from a built-in one with the same name.
    return std::string(log_column_kind_name(d.ty.kind())) + ":" + d.ty.name();
}

}  // namespace

// The hidden set from constants keeps Actions out of the column list.
ExtractCustomColumnsView::ExtractCustomColumnsView()
    : config(new_config()), hidden_columns(constants::hidden_columns()) {}

// Starts a new set with the given line as test data. Without a key, Apply stores the set under a
// fresh id, the regex stays editable and no Delete button shows. The focus request puts the cursor
// in the name field on the next draw.
void ExtractCustomColumnsView::open_new(std::string line) {
    open = true;
    config = new_config();
    remembered_columns_.clear();
    key.reset();
    focus_name_request = true;
    test_data = std::move(line);
}

// Opens a stored set for editing under set_key. A version 0 set without Timestamp gets Container,
// Pod and Timestamp, each inserted at the same index, so they end up as Timestamp, Pod, Container:
// [A,B,C,D] becomes A,B,C,Timestamp,Pod,Container,D. Setting version 1 makes this happen once.
void ExtractCustomColumnsView::edit_column_set(std::string set_key, CustomColumnConfig set) {
    const bool has_timestamp = std::any_of(set.column_data.begin(), set.column_data.end(),
                                           [](const CustomColumnData& d) { return d.ty == LogColumn::Timestamp; });
    if (set.version == 0 && !has_timestamp) {
        // A set of fewer than three columns gets them at its end.
        const size_t at = std::min<size_t>(3, set.column_data.size());
        for (const auto& def : {components::ColumnDef::container(), components::ColumnDef::pod(),
                                components::ColumnDef::timestamp(false)})
            set.column_data.insert(set.column_data.begin() + std::ptrdiff_t(at), from_column_def(def));
        set.version = 1;
    }
    config = std::move(set);
    remembered_columns_.clear();
    key = std::move(set_key);
    open = true;
}

// Rebuilds column_data from the compiled regex and the test data: the default columns first, then
// one custom column for each named group that took part in the match, in group order. Without a
// compiled regex nothing changes.
void ExtractCustomColumnsView::extract_columns() {
    if (!compiled_regex) return;
    // A column whose name comes back after edits that lost it (a text that matched nothing for a while) gets
    // back the flags it had.
    for (const auto& d : config.column_data)
        if (!d.ty.is_custom() || d.name == d.ty.name()) remembered_columns_.insert_or_assign(column_key(d), d);
    // The defaults, with Content hidden, are replaced by their remembered entries, which keep
    // their flags and ids.
    config.column_data = init_column_data(false);
    for (auto& d : config.column_data)
        if (auto it = remembered_columns_.find(column_key(d)); it != remembered_columns_.end()) d = it->second;
    const auto& names = compiled_regex->group_names();
    reserved_name_used = false;
    // Case is ignored, and the check runs before matching, so a reserved name blocks Apply even
    // when the test data does not match.
    for (const auto& name : names)
        for (const auto& reserved : reserved_names)
            if (utf8::to_lower(name) == utf8::to_lower(reserved)) reserved_name_used = true;
    auto caps = compiled_regex->captures(test_data);
    // No match: the list keeps only the default columns.
    if (!caps) return;
    const auto& indices = compiled_regex->group_indices();
    for (size_t i = 0; i < names.size(); ++i) {
        // indices map the i-th name to its capture slot; a group that took no part in the match
        // has no span and gets no column.
        const auto& span = (*caps)[size_t(indices[i])];
        if (!span) continue;
        const std::string name_key = std::string(log_column_kind_name(LogColumn::Custom)) + ":" + names[i];
        // A remembered column keeps its id, flags and old sample; only its kind and name are set
        // anew.
        if (auto it = remembered_columns_.find(name_key); it != remembered_columns_.end()) {
            config.column_data.push_back(it->second);
            config.column_data.back().ty = LogColumn::custom(names[i]);
            config.column_data.back().name = names[i];
            continue;
        }
        // A new column starts hidden, not default and without facet, for all log types, with the
        // text it captured as its sample.
        CustomColumnData d;
        d.id = Uuid::new_v4();
        d.ty = LogColumn::custom(names[i]);
        d.name = names[i];
        d.sample = test_data.substr(span->start, span->end - span->start);
        d.visible = false;
        d.is_default = false;
        d.facet.reset();
        d.log_type = LogType::All;
        config.column_data.push_back(std::move(d));
    }
}

// Replaces the regex with one generated from the test data; if generating or compiling fails,
// nothing changes and the result is false. Memory is cleared first, so columns start from the
// defaults. Content is then hidden, a custom Message column becomes a visible default, and the
// generator's infos set facet and visible.
bool ExtractCustomColumnsView::generate() {
    auto generated = regex_helper::generate_column_regex({test_data});
    if (!generated) return false;
    auto compiled = Regex::compile(generated.value().regex);
    if (!compiled) return false;
    config.regex = generated.value().regex;
    compiled_regex = compiled.value();
    remembered_columns_.clear();
    extract_columns();
    for (auto& d : config.column_data) {
        if (d.ty == LogColumn::Content) d.visible = false;
        if (d.ty == LogColumn::custom("Message")) {
            d.is_default = true;
            d.visible = true;
        }
        for (const auto& info : generated.value().infos) {
            if (d.ty != LogColumn::custom(info.name)) continue;
            // The generator's flags only switch on; a false never clears one.
            if (info.facet) d.facet = true;
            if (info.visible) d.visible = true;
        }
    }
    return true;
}

void ExtractCustomColumnsView::recompile() {
    // An invalid regex drops the compiled one; extract_columns then returns at once and the column
    // list stays as it was.
    if (auto compiled = Regex::compile(config.regex))
        compiled_regex = compiled.value();
    else
        compiled_regex.reset();
    extract_columns();
}

// Renames a custom column in its entry and in the regex. On refusal a toast says why and nothing
// changes. The entry's name is set only after the regex has been rewritten. After a true result
// the caller recompiles, which makes the new group the entry's kind.
bool ExtractCustomColumnsView::rename_column(app::AppCtx& app_ctx, size_t index, const std::string& text,
                                             const std::vector<std::string>& custom_names) {
    if (auto refusal = rename_refusal(text, custom_names)) {
        info_toast(app_ctx, *refusal);
        return false;
    }
    CustomColumnData& entry = config.column_data[index];
    const std::string old_name = entry.name;
    entry.ty = LogColumn::custom(old_name);
    auto renamed = rename_group(config.regex, old_name, text);
    if (!renamed) {
        SPDLOG_LOGGER_WARN(logger(), "Invalid regex: {}", renamed.message());
        return false;
    }
    config.regex = renamed.value();
    entry.name = text;
    return true;
}

// Apply needs a default column, a non-empty set name and no reserved group name.
bool ExtractCustomColumnsView::can_apply() const {
    const bool has_default = std::any_of(config.column_data.begin(), config.column_data.end(),
                                         [](const CustomColumnData& d) { return d.is_default; });
    return has_default && !config.name.empty() && !reserved_name_used;
}

// Stores the set under its key, or under a fresh id for a new set, replacing any set already
// there. The settings map is created on first use. The stored config is returned for the view to
// apply.
CustomColumnConfig ExtractCustomColumnsView::save_column_set(app::AppCtx& app_ctx) {
    auto settings = app_ctx.config->borrow_mut();
    if (!settings->custom_column_config) settings->custom_column_config.emplace();
    const std::string k = key ? *key : Uuid::new_v4().to_string();
    settings->custom_column_config->insert_or_assign(k, config);
    return config;
}

// A set without a key removes nothing; the map is still created if missing.
void ExtractCustomColumnsView::delete_column_set(app::AppCtx& app_ctx) {
    auto settings = app_ctx.config->borrow_mut();
    if (!settings->custom_column_config) settings->custom_column_config.emplace();
    if (key) settings->custom_column_config->erase(*key);
}

// The window only records Flags, and config is changed after End, so no widget sees it change
// while it is drawn. focus_name_request is cleared each frame, so the focus request lasts a single
// frame.
void ExtractCustomColumnsView::show(kit::Context& ctx, app::AppCtx& app_ctx, LogView& view) {
    Flags flags;
    if (open) {
        const app::util::WndPlacement place = app::util::get_wnd_center_pos(ctx, kWindowWidth, kWindowHeight);
        ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
        // One window per tab: the id behind the title keeps the tabs' editors apart.
        const std::string title = fmt::format("Configure custom columns##custom_columns_{}", view.view_number);
        // NoSavedSettings keeps the window's size and place out of the toolkit's saved settings.
        if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) show_editor(ctx, app_ctx, flags);
        ImGui::End();
    }
    focus_name_request = false;
    if (flags.generate) generate();
    if (flags.test_changed || flags.regex_changed) recompile();
    if (flags.close) open = false;
    // The saved set reaches the log view only after the window is done.
    if (flags.to_apply) view.apply_column_config(*flags.to_apply, app_ctx);
}

void ExtractCustomColumnsView::show_editor(kit::Context& ctx, app::AppCtx& app_ctx, Flags& flags) {
    // Kind names from before any edit in this frame, used to refuse duplicate renames.
    const std::vector<std::string> custom_names = custom_kind_names(config.column_data);

    heading(ctx, "Name");
    if (focus_name_request) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    {
        const kit::EditFrameScope frame;
        ImGui::InputTextWithHint("##custom_colset_name", "The name of the column set", &config.name);
    }
    kit::text_cursor();
    ImGui::Dummy(ImVec2(0, kSpace));

    // Test data can be edited only for a new set.
    if (!key) {
        ImGui::Dummy(ImVec2(0, kSpace));
        heading(ctx, "Test data");
        {
            const kit::EditFrameScope frame;
            if (ImGui::InputTextMultiline("##custom_test_data", &test_data, ImVec2(-FLT_MIN, text_rows_height(4))))
                flags.test_changed = true;
        }
        // Placeholder drawn over the empty field while it is not focused, offset by the frame
        // padding.
        if (test_data.empty() && !ImGui::IsItemActive()) {
            const ImVec2 at = ImGui::GetItemRectMin();
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y),
                                                ImGui::GetColorU32(ImGuiCol_TextDisabled), "Text to test your regex");
        }
        ImGui::Dummy(ImVec2(0, kSpace));
    }

    heading(ctx, "Regex");
    show_regex_field(ctx, app_ctx, flags);

    if (reserved_name_used) {
        std::string names;
        // Joins the reserved names with commas for the warning.
        for (size_t i = 0; i < reserved_names.size(); ++i) names += (i ? ", " : "") + reserved_names[i];
        const std::string text = fmt::format("The columns {} are reserved and cannot be used.", names);
        ImGui::TextUnformatted(text.c_str());
    }

    ImGui::Dummy(ImVec2(0, kSpace));
    heading(ctx, "Columns");
    ImGui::TextUnformatted(
        "Select the column which will show the row content if the regex does not match (usually your log message "
        "column).");
    show_default_picker(ctx);
    ImGui::Dummy(ImVec2(0, kSpace));
    ImGui::TextUnformatted(
        "Facets are attributes of your data that consist of a limited number of unique values, e.g. the log-level.");

    // Base id for the name fields, so a row's field id depends only on its index.
    name_field_base_ = ImGui::GetID("custom_col_names");
    const kit::DndResponse dnd = kit::dnd_list(
        ctx, "custom_col_dnd", config.column_data.size(),
        [&](size_t i) { return !hidden_columns.count(config.column_data[i].ty); },
        [&](size_t i) {
            const LogColumn& ty = config.column_data[i].ty;
            return std::string(log_column_kind_name(ty.kind())) + ":" + ty.name();
        },
        [&](size_t i, kit::DndRow& row) {
            row.handle(ctx, app::util::icon(kHandleGlyph));
            show_column_item(ctx, app_ctx, i, row.inert(), custom_names, flags);
        });
    dnd.apply(config.column_data);

    ImGui::Dummy(ImVec2(0, kSpace));
    // Greyed until can_apply holds; Apply saves the set and closes the window.
    ImGui::BeginDisabled(!can_apply());
    if (ImGui::Button("Apply")) {
        flags.to_apply = save_column_set(app_ctx);
        flags.close = true;
    }
    ImGui::EndDisabled();
    if (key) {
        const float width = ImGui::CalcTextSize("Delete").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        // Delete sits at the right edge of the content region and shows only for a stored set.
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - width, 0.0f));
        if (ImGui::Button("Delete")) {
            delete_column_set(app_ctx);
            flags.close = true;
        }
    }
}

// Layouts are cached by text, edited group name and whole-pixel width, so an unchanged field costs
// a map lookup rather than a regex walk.
const RegexLayoutJob& ExtractCustomColumnsView::cached_layout(const std::string& text, bool dark, float width) {
    std::string cache_key = text;
    cache_key += '\0';
    cache_key += editing_name;
    cache_key += dark ? "\0d" : "\0l";
    cache_key += std::to_string(int(width));
    auto it = layout_cache.find(cache_key);
    if (it == layout_cache.end()) it = layout_cache.emplace(cache_key, layout_regex(text, editing_name, dark)).first;
    return it->second;
}

void ExtractCustomColumnsView::show_regex_field(kit::Context& ctx, app::AppCtx& app_ctx, Flags& flags) {
    const bool dark = ctx.style().visuals.dark_mode;
    // Example: 600 pixels available give a 552-pixel field; 80 available give the 50-pixel
    // minimum.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 48.0f, 50.0f);
    ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;

    // A stored set's regex cannot be edited, and Generate is greyed for it too.
    ImGui::BeginDisabled(key.has_value());
    ImGui::PushFont(mono);
    // The toolkit's edit cannot wrap. While it is edited its own text (in the plain colour) stays, so the cursor
    // and the selection match it, and the groups are drawn over it at its scroll; otherwise the coloured text
    // alone is shown, wrapped at the field's width.
    const ImGuiID id = ImGui::GetID("##custom_regex");
    // The active state from the previous frame picks the text colour before the widget is drawn;
    // transparent when not edited, so only the coloured overlay shows.
    const bool was_editing = ImGui::GetActiveID() == id;
    const Color32 plain = dark ? Color32{96, 96, 96, 255} : Color32{160, 160, 160, 255};
    ImGui::PushStyleColor(ImGuiCol_Text, was_editing ? kit::to_vec4(plain) : ImVec4(0, 0, 0, 0));
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // Child windows before the field, so the field's own child can be found afterwards.
    const int children = parent->DC.ChildWindows.Size;
    {
        const kit::EditFrameScope frame;
        if (ImGui::InputTextMultiline("##custom_regex", &config.regex, ImVec2(width, text_rows_height(4))))
            flags.regex_changed = true;
    }
    ImGui::PopStyleColor();
    const bool editing = ImGui::GetActiveID() == id;
    // A change of editing state asks for a redraw, so the overlay switches mode without waiting
    // for input.
    if (editing != was_editing) ctx.request_repaint();
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The field's text lives in a child window drawn over its parent: the coloured text goes into its list.
    ImGuiWindow* field = parent->DC.ChildWindows.Size > children ? parent->DC.ChildWindows.back() : nullptr;
    ImDrawList* dl = field ? field->DrawList : ImGui::GetWindowDrawList();
    // Width of the field's vertical scrollbar, kept out of the wrap width.
    const float bar = field ? field->ScrollbarSizes.x : 0.0f;
    const float wrap_width = std::max(frame.GetWidth() - 2.0f * pad.x - bar, 1.0f);
    // The placeholder is clipped to the frame, since it is longer than the field.
    if (config.regex.empty() && !editing) {
        ImGui::PushClipRect(frame.Min, frame.Max, true);
        ImGui::GetWindowDrawList()->AddText(
            ImVec2(frame.Min.x + pad.x, frame.Min.y + pad.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
            "Use named capture groups like to following to create columns: ^(?<date>.*)\\t(?<level>.*)\\t(?<msg>.*)$");
        ImGui::PopClipRect();
    } else {
        // While edited, the layout is keyed with width 0 and drawn unwrapped, so its lines follow
        // the edit's own.
        const RegexLayoutJob& job = cached_layout(config.regex, dark, editing ? 0.0f : wrap_width);
        kit::TextLayout layout;
        for (const auto& seg : job.segments) {
            Color32 c = seg.color;
            c.a = uint8_t(float(c.a) * ImGui::GetStyle().Alpha);  // greyed with the disabled field
            layout.append(seg.text, mono, c);
        }
        const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
        // Horizontal scroll follows the edit only while it is edited; vertical scroll comes from
        // the field's child window.
        const float scroll_x = editing && state ? state->ScrollX : 0.0f;
        const float scroll_y = field ? field->Scroll.y : 0.0f;
        ImVec2 at(frame.Min.x + pad.x - scroll_x, frame.Min.y + pad.y - scroll_y);
        const ImRect clip = field ? field->InnerClipRect : ImRect(frame.Min, frame.Max);
        dl->PushClipRect(clip.Min, clip.Max, true);
        const std::vector<kit::TextLayout> lines = editing ? layout.lines() : layout.wrapped(wrap_width);
        const float line_height = ImGui::GetFontSize();
        for (const kit::TextLayout& line : lines) {
            // Lines outside the clip are skipped; only their heights advance.
            if (at.y + line_height >= clip.Min.y && at.y <= clip.Max.y) line.draw(dl, at);
            at.y += line_height;
        }
        dl->PopClipRect();
        // The wrapped lines may be more than the edit's own: the field scrolls over all of them.
        if (field && !editing)
            field->DC.CursorMaxPos.y = std::max(field->DC.CursorMaxPos.y, at.y + pad.y);
    }
    ImGui::PopFont();
    ImGui::EndDisabled();

    ImGui::SameLine();
    // The copy and generate buttons stack in one group to the right of the field.
    ImGui::BeginGroup();
    if (kit::button(ctx, app::util::icon(kCopyGlyph), "Copy to clipboard")) {
        ImGui::SetClipboardText(config.regex.c_str());
        info_toast(app_ctx, "Regex copied to clipboard");
    }
    ImGui::BeginDisabled(key.has_value());
    if (kit::button(ctx, app::util::icon(kGenerateGlyph), "Generate regex")) flags.generate = true;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    // Without a match there are no columns to choose from: say why.
    if (!test_data.empty() && !config.regex.empty() && (!compiled_regex || !compiled_regex->is_match(test_data)))
        ImGui::TextColored(
            kit::to_vec4(ctx.style().visuals.warn_fg_color), "%s",
            compiled_regex ? "The regex does not match the test data." : "The regex is not a valid expression.");
}

// The preview shows the first default column's name. A click marks that column, by id, as the one
// default and clears the flag on every other.
void ExtractCustomColumnsView::show_default_picker(kit::Context& ctx) {
    std::string preview = "No selection";
    for (const auto& d : config.column_data)
        if (d.is_default) {
            preview = d.name;
            break;
        }
    std::optional<Uuid> clicked;
    if (kit::begin_combo("##default_column", preview.c_str())) {
        show_default_choices(ctx, clicked);
        if (clicked) ImGui::CloseCurrentPopup();
        ImGui::EndCombo();
    }
    if (clicked)
        for (auto& d : config.column_data) d.is_default = d.id == *clicked;
}

// Inside the list's own window, so the selection colours are restored there.
void ExtractCustomColumnsView::show_default_choices(kit::Context& ctx, std::optional<Uuid>& clicked) {
    const kit::SelectionScope selection = app::style::set_selection_color(ctx);
    for (const auto& d : config.column_data) {
        // Only custom columns can be the default.
        if (!d.ty.is_custom()) continue;
        const std::string label = d.name + "##" + d.id.to_string();
        if (kit::layout_selectable(
                label.c_str(),
                [&] {
                    kit::TextLayout l;
                    // The default is drawn in the selection stroke colour, the rest in the plain
                    // text colour.
                    l.append(d.name, nullptr,
                             d.is_default ? ctx.selection().stroke.color
                                          : ctx.style().visuals.widgets.noninteractive.fg_stroke.color);
                    return l;
                }(),
                d.is_default))
            clicked = d.id;
    }
}

// One row of the column list. While the row is inert, the checkboxes write to local copies and the
// name field is read-only, so nothing reaches config.
void ExtractCustomColumnsView::show_column_item(kit::Context& ctx, app::AppCtx& app_ctx, size_t index, bool inert,
                                                const std::vector<std::string>& custom_names, Flags& flags) {
    CustomColumnData& entry = config.column_data[index];
    // A custom column with a reserved name gets its own icon and a hint that log files won't have
    // it.
    const bool reserved = entry.ty.is_custom() && std::find(reserved_names.begin(), reserved_names.end(),
                                                            entry.ty.name()) != reserved_names.end();
    kit::label(ctx, app::util::icon(reserved ? kNotInFilesGlyph : kEverywhereGlyph));
    kit::hover_text(reserved ? "This column won't be available in log files"
                             : "This column will be available in all of your logs");
    ImGui::SameLine();

    // An unset facet is stored as false, so the checkbox always has a value to point at.
    if (!entry.facet) entry.facet = false;
    bool facet = *entry.facet, visible = entry.visible;
    kit::checkbox("Facet", inert ? &facet : &*entry.facet);
    ImGui::SameLine();
    kit::checkbox("Visible", inert ? &visible : &entry.visible);
    ImGui::SameLine();

    std::string name = entry.name;
    ImGui::SetNextItemWidth(kNameFieldWidth);
    if (inert) {
        {
            const kit::EditFrameScope frame;
            ImGui::InputText("##name", &name, ImGuiInputTextFlags_ReadOnly);
        }
        kit::text_cursor();
    } else {
        // The field keeps its id by position, so it keeps the focus while a rename rebuilds the entry.
        ImGui::PushOverrideID(name_field_base_ + ImGuiID(index) + 1);
        bool changed;
        {
            const kit::EditFrameScope frame;
            changed = ImGui::InputText("##custom_col_name", &name);
        }
        kit::text_cursor();
        // While the field is focused, its kind name is the group highlighted in the regex; losing
        // focus clears it.
        if (ImGui::IsItemActive()) editing_name = entry.ty.is_custom() ? entry.ty.name() : std::string();
        if (ImGui::IsItemDeactivated()) editing_name.clear();
        // Each keystroke that changes the name renames at once; on success the regex is recompiled
        // after the window.
        if (changed && name != entry.name) {
            if (rename_column(app_ctx, index, name, custom_names))
                flags.regex_changed = true;
            else  // a refused change is gone from the field at once
                kit::replace_focused_text_edit(config.column_data[index].name);
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    // The text the group captured from the test data, cut to the row's remaining width.
    ellipsis_label(entry.sample);
}

}  // namespace trelvan::logview
