// The log pane's toolbar: icon buttons, the search box and the strip of active searches.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "kit/style.hpp"
#include "kit/widgets.hpp"
#include "logview/log_view.hpp"
#include "logview/saved_searches_view.hpp"

namespace trelvan::logview {
namespace {

constexpr char32_t kSaveGlyph = U'\uE248';
constexpr char32_t kTimelineGlyph = U'\uE150';
constexpr char32_t kColumnsGlyph = U'\uE270';
constexpr char32_t kClearGlyph = U'\uEC54';
constexpr char32_t kFacetGlyph = U'\uE266';
constexpr char32_t kScrollToBottomGlyph = U'\uE518';
constexpr char32_t kBookmarksGlyph = U'\uE0EC';
constexpr char32_t kSavedSearchesGlyph = U'\uE30C';
constexpr char32_t kCaseInsensitiveGlyph = U'\uE6EE';
constexpr char32_t kRegexGlyph = U'\uE0AA';
constexpr float kSearchBoxWidth = 200.0f;
constexpr float kStripMinWidth = 160.0f;

}  // namespace

// Example: "1+1" in CaseInsensitive mode becomes "(?i)1\+1"; Regex mode returns the text
// unchanged.
std::string search_query(const std::string& text, SearchMode mode) {
    if (mode == SearchMode::Regex) return text;
    // The backslash goes first, so the backslashes added for the others are not doubled.
    std::string query = text;
    // Each special character takes its own pass over the whole string, so every earlier escape is
    // present before the next pass.
    for (const char special : std::string_view("\\+*?^$()[]{}|.")) {
        std::string escaped;
        escaped.reserve(query.size());
        for (const char c : query) {
            if (c == special) escaped += '\\';
            escaped += c;
        }
        query = std::move(escaped);
    }
    return "(?i)" + query;
}

void LogView::show_toolbar(kit::Context& ctx, app::AppCtx& app_ctx, ToolbarRequests& requests) {
    const kit::SelectionScope selection = app::style::set_selection_color(ctx);
    // Before each widget, row.next reserves its width, so the toolbar wraps onto more rows when
    // the pane is narrow.
    kit::WrapRow row;

    const kit::RichText columns_icon = app::util::icon(kColumnsGlyph);
    row.next(kit::button_width(ctx, columns_icon));
    kit::menu_button(ctx, columns_icon, "Select columns",
                     [&] { show_column_selector(ctx, app_ctx, requests.column_action); });

    // Only K8s logs get the timeline toggle and the save button.
    if (log_type == LogType::K8s) {
        const kit::RichText timeline = app::util::icon(kTimelineGlyph);
        row.next(kit::text_width(ctx, timeline));
        kit::toggle(ctx, show_timeline, timeline, "Toggle timeline");
        const kit::RichText save = app::util::icon(kSaveGlyph);
        row.next(kit::button_width(ctx, save));
        if (kit::button(ctx, save, "Save log to disk")) requests.save = true;
    }

    const kit::RichText clear = app::util::icon(kClearGlyph);
    row.next(kit::button_width(ctx, clear));
    if (kit::button(ctx, clear, "Clear log data")) requests.clear = true;

    bool has_facets = false, facets_shown = false;
    {
        // The read guard ends with this block, so it is gone before the click below asks for the
        // write lock.
        auto svc = log_stream->search_svc->read();
        has_facets = !svc->facet_data.read()->values.empty();
        facets_shown = svc->show_facet_view;
    }
    if (has_facets) {
        const kit::RichText facets = app::util::icon(kFacetGlyph);
        row.next(kit::text_width(ctx, facets));
        if (kit::selectable(ctx, facets, facets_shown, "Facet view"))
            log_stream->search_svc->write()->show_facet_view = !facets_shown;
    }

    const kit::RichText bottom = app::util::icon(kScrollToBottomGlyph);
    row.next(kit::text_width(ctx, bottom));
    // Only switching following on sets scroll_to_bottom, which show_table consumes to scroll once
    // to the end.
    if (kit::toggle(ctx, stick_to_bottom, bottom, "Scroll to bottom") && stick_to_bottom) scroll_to_bottom = true;

    const kit::RichText bookmarks = app::util::icon(kBookmarksGlyph);
    row.next(kit::text_width(ctx, bookmarks));
    kit::toggle(ctx, bookmarks_view.open, bookmarks, "Bookmarks");

    const kit::RichText saved = app::util::icon(kSavedSearchesGlyph);
    row.next(kit::button_width(ctx, saved));
    kit::menu_button(ctx, saved, "Saved searches", [&] {
        saved_searches_view::show_table(ctx, app_ctx, saved_search_filter, requests.saved_search);
    });

    row.next(kSearchBoxWidth);
    show_search_box(ctx, requests);

    const std::pair<SearchMode, kit::RichText> modes[] = {
        {SearchMode::CaseInsensitive, app::util::icon(kCaseInsensitiveGlyph)},
        {SearchMode::Regex, app::util::icon(kRegexGlyph)},
    };
    for (const auto& [mode, icon] : modes) {
        row.next(kit::text_width(ctx, icon));
        const char* hover = mode == SearchMode::Regex ? "Regex search" : "Search case insensitive";
        // Choosing a mode replaces the other, so exactly one mode is active at a time.
        if (kit::selectable(ctx, icon, search_mode == mode, hover)) search_mode = mode;
    }
    // The error disappears as soon as the box text differs from the text that failed.
    if (search_error && search_text != search_error_text) search_error.reset();
    if (search_error) {
        row.next(ImGui::CalcTextSize(search_error->c_str()).x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kit::to_vec4(ctx.style().visuals.warn_fg_color), "%s", search_error->c_str());
    }

    const float width = row.next(kStripMinWidth);
    // The extra scroll bar height keeps the horizontal scroll bar from covering the strip's
    // labels.
    const float height = ImGui::GetFrameHeight() + ImGui::GetStyle().ScrollbarSize;
    // Searches past the strip's end are found by its scroll bar, so it shows also while the pointer is elsewhere.
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrabHovered));
    // The strip is at least kStripMinWidth wide, even when the row offers less room.
    const bool strip_open = ImGui::BeginChild("search_strip", ImVec2(std::max(width, kStripMinWidth), height), false,
                                              ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleColor();
    if (strip_open) findings_view.show_search_list(ctx);
    ImGui::EndChild();
}

void LogView::show_search_box(kit::Context& ctx, ToolbarRequests& requests) {
    kit::Selection selection = ctx.selection();
    selection.bg_fill = ctx.style().visuals.dark_mode ? Color32{80, 80, 80, 255} : Color32{210, 210, 210, 255};
    const kit::SelectionScope scope(ctx, selection);
    // The focus request from Ctrl+F is consumed here, so focus is taken once and not on every
    // frame.
    if (std::exchange(focus_search_box_, false)) ImGui::SetKeyboardFocusHere();
    // Including the view number gives each tab's search box its own widget state.
    const std::string id = fmt::format("##search_box_{}", view_number);
    const kit::TextEditResponse edit = kit::text_edit(id.c_str(), search_text, "Search", kSearchBoxWidth);
    if (edit.gained_focus) kit::clear_focused_text_edit(search_text);
    // Only non-empty submitted text starts a search; the raw text becomes its name and the
    // mode-dependent query its pattern.
    if (edit.submitted() && !search_text.empty())
        requests.new_search = std::make_pair(search_text, search_query(search_text, search_mode));
}

}  // namespace trelvan::logview
