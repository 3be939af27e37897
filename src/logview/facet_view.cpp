/*
 * Draws the facet pane: for each facet the search service has counted, a two-column table of
 * values and counts with a sort header, a text filter and a check box per value. show takes the
 * service's read locks only inside show_tables. show_tables first takes at most one column-set
 * message from the log pane to refresh display names and prune filters, then lays out each table,
 * skipping those scrolled out of view. Check-box edits go through set_facet_value and clear_facet,
 * so active_count and column_counts stay in step with the flags. Once the locks are released, show
 * sends the whole filter set to the worker.
 */
#include "logview/facet_view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/util.hpp"
#include "core/base/utf8.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview {
namespace {

constexpr char32_t kClearFiltersGlyph = U'\uE4F8';
constexpr char32_t kAscendingGlyph = U'\uE03E';
constexpr char32_t kDescendingGlyph = U'\uE08E';
// Fixed width of the count column; the value column gets the rest through value_width.
constexpr float kCountWidth = 65.0f;
constexpr float kRowHeight = 20.0f;
// A facet table grows with its rows up to this height and scrolls beyond it.
constexpr float kMaxTableHeight = 400.0f;
// Vertical gap after every table, also kept for tables skipped while out of view, so the pane's
// height does not change as they scroll in.
constexpr float kFacetGap = 15.0f;

// True when every byte is below 0x80, so byte-wise lower-casing is enough; an empty view counts as
// ASCII.
bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower-cases A-Z only; every other byte, including UTF-8 lead and continuation bytes, comes back
// unchanged.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A text button without a frame, with the pointing hand over it.
bool frameless_button(kit::Context& ctx, const kit::RichText& text, const char* hover_text = nullptr) {
    // The normal and pressed colours are fully transparent and the hover tint is the style's at
    // 40% alpha; all three are popped right after the button, so only it is affected.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    const ImVec4 hovered = ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(hovered.x, hovered.y, hovered.z, hovered.w * 0.4f));
    const bool clicked = kit::button(ctx, text, hover_text);
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

// The value column's width: all but the count column's, and never negative.
float value_width(float available) {
    // With 200 pixels available the value column gets 135.
    if (available > kCountWidth) return available - kCountWidth;
    if (available <= 0.0f) return 0.0f;
    return available - std::fmod(kCountWidth, available);
}

}  // namespace

bool facet_value_matches_filter(std::string_view value, std::string_view lower_filter) {
    if (lower_filter.empty()) return true;
    // Most values are ASCII: compare without building a lower-cased copy.
    if (is_ascii(value)) {
        // Only the value side is lowered during the comparison, so `lower_filter` must already be
        // lower-case or an upper-case letter in it never matches.
        auto it = std::search(value.begin(), value.end(), lower_filter.begin(), lower_filter.end(),
                              [](char a, char b) { return ascii_lower(a) == b; });
        return it != value.end();
    }
    // A non-ASCII value is lower-cased whole through the UTF-8 helper before the substring search.
    return utf8::to_lower(value).find(lower_filter) != std::string::npos;
}

bool compare_facet_values(const FacetSortState& state, std::pair<std::string_view, uint32_t> a,
                          std::pair<std::string_view, uint32_t> b) {
    // Column 1 orders by count and any other column by the value's bytes; equal keys compare false
    // both ways, which keeps this a strict weak ordering.
    if (state.column == 1) return state.ascending ? a.second < b.second : a.second > b.second;
    return state.ascending ? a.first < b.first : a.first > b.first;
}

void set_facet_value(FacetFilters& filters, const std::string& key, const std::string& value, bool checked) {
    // operator[] creates the facet's map and the value's flag, set to false, on first use.
    bool& flag = filters.filters[key][value];
    uint16_t& column = filters.column_counts[key];
    // The step is 1 when a value becomes checked and 0xFFFF otherwise; added in 16 bits 0xFFFF
    // wraps and acts as minus one, so an active_count of 3 becomes 2.
    const uint16_t d = checked && !flag ? uint16_t(1) : uint16_t(0xFFFF);
    filters.active_count = uint16_t(filters.active_count + d);
    column = uint16_t(column + d);
    flag = checked;
}

void clear_facet(FacetFilters& filters, const std::string& key) {
    // Drops the facet's counter, then takes one off the total for each value still checked before
    // dropping its flags; unchecked entries cost nothing.
    filters.column_counts.erase(key);
    if (auto it = filters.filters.find(key); it != filters.filters.end()) {
        for (const auto& [_, on] : it->second)
            if (on) filters.active_count = uint16_t(filters.active_count - 1);
        filters.filters.erase(it);
    }
}

void FacetView::take_column_config() {
    // Non-blocking: at most one message is taken per frame, and with none waiting the names and
    // filters stay as they are.
    std::optional<LogViewMsg> msg = receiver_.try_recv();
    if (!msg) return;
    std::unordered_map<std::string, std::string> names;
    // Only custom columns marked as facets get a display name, keyed by the column kind's name, so
    // a facet whose key matches shows the column's own name as its title.
    for (const CustomColumnData& c : msg->value.config.column_data)
        if (c.facet.value_or(false) && c.ty.is_custom()) names[c.ty.name()] = c.name;
    display_names = std::move(names);
    // The worker drops the filters of facets the set does not have: so does the working copy, or the next change
    // would bring them back where no table shows them.
    facet_filters.keep_only(msg->value.facet_columns);
}

void FacetView::column_header(kit::Context& ctx, FacetSortState& state, uint8_t column, const std::string& title,
                              std::string* filter, const std::string& id) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, 0.0f));
    const char32_t sort_glyph = state.ascending ? kAscendingGlyph : kDescendingGlyph;
    const bool sorted_here = state.column == column;

    // Scoped by column so the two sort buttons stay distinct even when a facet's title is "Count".
    ImGui::PushID(column);
    ImGui::AlignTextToFramePadding();
    if (frameless_button(ctx, kit::RichText(title).with_style(kit::TextStyle::Heading))) {
        // Clicking the sorted column flips its direction; clicking the other column switches to
        // it, ascending.
        if (state.column == column)
            state.ascending = !state.ascending;
        else
            state.ascending = true;
        state.column = column;
    }
    ImGui::SameLine(0.0f, 2.0f);
    if (sorted_here)
        kit::label(ctx, app::util::icon(sort_glyph));
    else
        ImGui::Dummy(ImVec2(12.0f, 0.0f));
    if (filter) {
        ImGui::SameLine();
        // Leaves 12 pixels at the right; the edit stays at least 1 pixel wide even in a very
        // narrow pane.
        const float width = ImGui::GetContentRegionAvail().x - 12.0f;
        const std::string edit_id = "##facet_filter_" + id;
        kit::text_edit(edit_id.c_str(), *filter, "Filter", std::max(width, 1.0f));
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
}

bool FacetView::show_tables(kit::Context& ctx) {
    // Runs before the service check, so names and filters follow the column set even while no
    // search is attached.
    take_column_config();
    if (!search_svc_) return false;

    bool changed = false;
    // Both read guards live to the end of the function, so the facet data cannot change while the
    // tables are drawn.
    auto svc = search_svc_->read();
    auto facets = svc->facet_data.read();
    const float width = ImGui::GetContentRegionAvail().x;
    const float value_col = value_width(width);

    using Pair = std::pair<std::string_view, uint32_t>;
    // Reused across facets so each table does not allocate its own vector.
    std::vector<Pair> pairs;
    for (const auto& [key, values] : facets->values) {
        auto name = display_names.find(key);
        const std::string& title = name != display_names.end() ? name->second : key;
        // A facet seen for the first time starts with the default sort state (column 0,
        // descending) and an empty filter.
        FacetSortState& sort = sort_states.try_emplace(key).first->second;
        std::string& filter = filter_texts.try_emplace(key).first->second;
        const std::string lower_filter = utf8::to_lower(filter);

        // The rows left by the filter are counted before drawing, because the table's height
        // depends on them.
        size_t kept = values.size();
        if (!lower_filter.empty())
            kept = size_t(std::count_if(values.begin(), values.end(), [&](const auto& entry) {
                return facet_value_matches_filter(entry.first, lower_filter);
            }));
        const ImGuiStyle& style = ImGui::GetStyle();
        const float row_pitch = kRowHeight + style.CellPadding.y * 2.0f;
        // One pitch per kept row plus one for the header, plus 2: with CellPadding.y of 2 the
        // pitch is 24, so 5 values give 146, and 16 or more values reach the 400 cap.
        const float height = std::min(kMaxTableHeight, row_pitch * float(kept + 1) + 2.0f);
        // A table scrolled out of the pane only keeps its place.
        if (!ImGui::IsRectVisible(ImVec2(width, height))) {
            ImGui::Dummy(ImVec2(width, height));
            ImGui::Dummy(ImVec2(0.0f, kFacetGap));
            continue;
        }

        pairs.clear();
        pairs.reserve(kept);
        for (const auto& [value, count] : values)
            if (lower_filter.empty() || facet_value_matches_filter(value, lower_filter))
                pairs.emplace_back(value, count);
        if (pairs.size() >= 2 && sort.column == 0) {
            // Counted values are unique and in text order already.
            if (!sort.ascending) std::reverse(pairs.begin(), pairs.end());
        } else if (pairs.size() >= 2) {
            // The count sort is stable, so values with equal counts keep the text order they
            // arrived in.
            std::stable_sort(pairs.begin(), pairs.end(),
                             [&](const Pair& a, const Pair& b) { return compare_facet_values(sort, a, b); });
        }
        // The clear button is shown only while this facet's counter says at least one value is
        // checked.
        auto counted = facet_filters.column_counts.find(key);
        const bool active = counted != facet_filters.column_counts.end() && counted->second != 0;
        auto checked_values = facet_filters.filters.find(key);

        // Scopes the table and its rows by the facet key, so tables of different facets keep
        // separate state.
        ImGui::PushID(key.c_str(), key.c_str() + key.size());
        const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                                      ImGuiTableFlags_NoHostExtendX | ImGuiTableFlags_BordersInnerV;
        if (ImGui::BeginTable("facet", 2, flags, ImVec2(width, height))) {
            // Freezes the header row so it stays in place while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, value_col);
            ImGui::TableSetupColumn("count", ImGuiTableColumnFlags_WidthFixed, kCountWidth);

            ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kRowHeight);
            ImGui::TableSetColumnIndex(0);
            if (active) {
                if (frameless_button(ctx, app::util::icon(kClearFiltersGlyph), "Clear active filters")) {
                    clear_facet(facet_filters, key);
                    // clear_facet erased this facet's flag map, so the iterator is reset rather
                    // than left dangling, and the rows then draw unchecked.
                    checked_values = facet_filters.filters.end();
                    changed = true;
                }
                ImGui::SameLine(0.0f, 2.0f);
            }
            column_header(ctx, sort, 0, title, &filter, key);
            ImGui::TableSetColumnIndex(1);
            column_header(ctx, sort, 1, "Count", nullptr, key);

            // The clipper submits only the rows inside the table's visible scroll range, so a long
            // value list costs only what is shown.
            ImGuiListClipper clipper;
            clipper.Begin(int(pairs.size()), row_pitch);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const auto& [value, count] = pairs[size_t(i)];
                    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
                    ImGui::TableSetColumnIndex(0);
                    // A per-row id keeps every row's "##value" check box distinct.
                    ImGui::PushID(i);
                    bool on = false;
                    if (checked_values != facet_filters.filters.end()) {
                        auto f = checked_values->second.find(std::string(value));
                        on = f != checked_values->second.end() && f->second;
                    }
                    // The value is drawn apart from the box, so no part of it is read as an id.
                    bool toggled = kit::checkbox("##value", &on);
                    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
                    ImGui::AlignTextToFramePadding();
                    ImGui::TextUnformatted(value.data(), value.data() + value.size());
                    // Clicking the value's text toggles it the same way as clicking the box.
                    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
                        on = !on;
                        toggled = true;
                    }
                    if (toggled) {
                        set_facet_value(facet_filters, key, std::string(value), on);
                        // set_facet_value may have inserted into the maps, so the iterator is
                        // looked up again.
                        checked_values = facet_filters.filters.find(key);
                        changed = true;
                    }
                    ImGui::PopID();
                    ImGui::TableSetColumnIndex(1);
                    ImGui::AlignTextToFramePadding();
                    ImGui::Text("%u", count);
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopID();
        ImGui::Dummy(ImVec2(0.0f, kFacetGap));
    }
    return changed;
}

// The heading and separator sit above the child window, so only the tables scroll.
void FacetView::show(kit::Context& ctx, app::AppCtx&) {
    kit::label(ctx, kit::RichText("Facets").with_style(kit::TextStyle::Heading));
    ImGui::Separator();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 4.0f));
    bool changed = false;
    if (ImGui::BeginChild("facet_tables", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
        changed = show_tables(ctx);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Sent with no lock of the log held: the send can wait on the worker, which needs those locks.
    if (changed && search_svc_) {
        // The sender is copied under a read guard that lasts only for this statement, so the guard
        // is gone before apply_facet_filters runs.
        WorkerSender sender = search_svc_->read()->sender;
        SearchSvc::apply_facet_filters(sender, facet_filters);
    }
}

}  // namespace trelvan::logview
