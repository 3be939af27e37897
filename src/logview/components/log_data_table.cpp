#include "logview/components/log_data_table.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/color_util.hpp"
#include "app/style.hpp"
#include "app/util.hpp"
#include "core/base/logging.hpp"
#include "core/logs/file_log_reader.hpp"
#include "kit/style.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview::components {
namespace {

constexpr Color32 kWhite{255, 255, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr char32_t kBookmarkGlyph = U'\uE0EA';
constexpr char32_t kShowInLogGlyph = U'\uE1D8';
constexpr char32_t kDeleteBookmarkGlyph = U'\uE4A6';
constexpr char32_t kNoMatchGlyph = U'\u23FA';
// Hovered widgets in the table: a hairline at a column's resize edge, brighter (darker) text.
constexpr float kHoverOutlineWidth = 0.4f;
constexpr Color32 kHoverTextDark{240, 240, 240, 255};
constexpr Color32 kHoverTextLight{110, 110, 110, 255};

bool is_char_boundary(std::string_view s, size_t i) {
    return i == 0 || i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// A text up to this long is laid out whole; of a longer one only the part a cell can show.
constexpr size_t kLaidOutWhole = size_t(1) << 20;
// The gap after the note of a cut line.
constexpr float kCutNoteGap = 8.0f;

// The start of `text` a cell at the cursor can show: up to the first character past the clip rectangle's
// right edge, as the characters are drawn (a control byte as U+FFFD). The whole of a text not that long.
std::string_view part_in_view(ImFont* font, std::string_view text) {
    if (text.size() <= kLaidOutWhole) return text;
    const float room = ImGui::GetWindowDrawList()->GetClipRectMax().x - ImGui::GetCursorScreenPos().x;
    const float scale = kit::font_size(font) / font->FontSize;
    const char* end = text.data() + text.size();
    float x = 0;
    size_t i = 0;
    while (i < text.size() && x <= room) {
        unsigned int c = 0;
        const int len = ImTextCharFromUtf8(&c, text.data() + i, end);
        // Asked for only when a control byte comes: a glyph not in use yet costs the font atlas a rebuild.
        if ((c < 0x20 && c != '\t') || c == 0x7F) c = 0xFFFD;
        x += font->GetCharAdvance(ImWchar(c)) * scale;
        i += len > 0 ? size_t(len) : 1;
    }
    return text.substr(0, i);
}

// What follows the part in view keeps its room in the layout, as wide as that many monospace characters, so
// the cell is as wide as its whole text.
void keep_room_of_rest(kit::TextLayout& l, ImFont* font, std::string_view text, size_t shown) {
    if (shown >= text.size()) return;
    const float advance = font->GetCharAdvance('M') * kit::font_size(font) / font->FontSize;
    l.append(std::string(), font, Color32{0, 0, 0, 0}, std::nullopt, advance * float(text.size() - shown));
}

// A line the reader cut at its bound says so before its text.
void note_cut(kit::Context& ctx, kit::TextLayout& l) {
    if (!l.sections.empty()) l.sections.front().leading_space += kCutNoteGap;
    const std::string note = "line cut at " + std::to_string(kMaxLineBytes >> 20) + " MiB";
    l.sections.insert(l.sections.begin(), kit::TextSection{note, ctx.text_style_font(kit::TextStyle::Monospace),
                                                           ctx.style().visuals.warn_fg_color, std::nullopt, 0.0f});
}

void hand_cursor_on_hover() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

bool hover_text(const char* text) {
    if (!ImGui::IsItemHovered()) return false;
    kit::hover_text(text);
    return true;
}

// A text button without a frame.
bool frameless_button(const char* id, const std::string& text, ImFont* font, Color32 color) {
    kit::TextLayout l;
    l.append(text, font, color);
    const bool clicked = kit::layout_button(id, l);
    hand_cursor_on_hover();
    return clicked;
}

}  // namespace

ColumnDef ColumnDef::create(std::string name, LogColumn column, ColumnSize size, bool visible, bool is_default,
                            LogType log_type) {
    return ColumnDef{std::move(name), std::move(column), size, visible, false, is_default, log_type};
}

ColumnDef ColumnDef::line(bool visible) {
    return create("Line", LogColumn::Line, {20, 0, false}, visible, false, LogType::All);
}
ColumnDef ColumnDef::actions(bool visible) {
    return create("Actions", LogColumn::Actions, {45, 0, false}, visible, false, LogType::All);
}
ColumnDef ColumnDef::matches(bool visible) {
    return create("Matches", LogColumn::Matches, {50, 0, false}, visible, false, LogType::All);
}
ColumnDef ColumnDef::timestamp(bool visible) {
    return create("Timestamp", LogColumn::Timestamp, {80, 0, false}, visible, false, LogType::K8s);
}
ColumnDef ColumnDef::pod() {
    ColumnDef c = create("Pod", LogColumn::custom("Pod"), {50, 0, false}, false, false, LogType::K8s);
    c.facet = true;
    return c;
}
ColumnDef ColumnDef::container() {
    ColumnDef c = create("Container", LogColumn::custom("Container"), {50, 0, false}, false, false, LogType::K8s);
    c.facet = true;
    return c;
}
ColumnDef ColumnDef::content(bool visible) {
    return create("Content", LogColumn::Content, {100, 200, true}, visible, false, LogType::All);
}

std::string format_timestamp(const DateTime& dt) {
    std::string out = dt.format("%Y-%m-%d %H:%M:%S");
    if (dt.nanos % 1000000000u != 0) {
        const uint32_t frac = dt.nanos % 1000000000u;
        const char* pattern = frac % 1000000 == 0 ? "%.3f" : frac % 1000 == 0 ? "%.6f" : "%.9f";
        out += dt.format(pattern);
    }
    return out + " UTC";
}

std::string visible_text(std::string_view text) {
    auto hidden = [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; };
    std::string out;
    // Runs of shown bytes are copied at once: a line of many megabytes goes in a few copies.
    for (size_t i = 0; i < text.size();) {
        size_t run = i;
        while (run < text.size() && !hidden(text[run])) ++run;
        if (i == 0 && run == text.size()) return std::string(text);
        out.append(text, i, run - i);
        for (i = run; i < text.size() && hidden(text[i]); ++i) out += "\xEF\xBF\xBD";
    }
    return out;
}

Color32 text_color_on(Color32 background) {
    auto& map = app::color_util::COLOR_MAP();
    if (auto known = map.get(background)) return *known;
    // Whichever of the two stands out more against this very background: one of them always reaches 4.5:1.
    const Color32 text = app::color_util::contrast(background, kWhite) >= app::color_util::contrast(background, kBlack)
                             ? kWhite
                             : kBlack;
    map.insert(background, text);
    return text;
}

void no_highlighter_icon(kit::Context& ctx, float size) {
    const bool dark = ctx.style().visuals.dark_mode;
    kit::TextLayout l;
    l.append(kit::utf8_of(kNoMatchGlyph), ctx.font(kit::FontId{size, kit::FontFamily::proportional()}),
             dark ? Color32{49, 49, 53, 255} : Color32{200, 200, 200, 255});
    kit::layout_label(l);
    kit::hover_text("No match");
}

kit::TextLayout LogDataTable::highlight_selected_row(kit::Context& ctx, std::string_view text, uint64_t row,
                                                     Color32 text_color) const {
    std::optional<Color32> bg;
    if (highlight && highlight->first == row) bg = dark_ ? Color32{126, 124, 2, 255} : Color32{226, 224, 102, 255};
    ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
    const std::string_view shown = part_in_view(mono, text);
    kit::TextLayout l;
    l.append(visible_text(shown), mono, text_color, bg);
    keep_room_of_rest(l, mono, text, shown.size());
    return l;
}

kit::TextLayout LogDataTable::highlight_search_text(kit::Context& ctx, std::string_view text, uint64_t row,
                                                    const LogData& line, Color32 text_color,
                                                    std::optional<std::string_view> column,
                                                    bool fallback_to_content) const {
    if (!highlight_search_matches || (highlight && highlight->first == row))
        return highlight_selected_row(ctx, text, row, text_color);
    ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
    const std::string_view whole = text;
    text = part_in_view(mono, text);
    kit::TextLayout l;
    auto spans = line.extract_search_matches(column, fallback_to_content, true);
    if (!spans || (*spans)->empty()) {
        l.append(visible_text(text), mono, text_color);
        keep_room_of_rest(l, mono, whole, text.size());
        return l;
    }
    // Spans are laid out only as far as the cell can show: past its right edge the rest of the text follows as
    // one plain section, which keeps the cell's width and is not drawn. A line of many matches costs a frame
    // the matches in view.
    const float room = ImGui::GetWindowDrawList()->GetClipRectMax().x - ImGui::GetCursorScreenPos().x;
    float width = 0;
    auto add = [&](size_t from, size_t to, Color32 color, std::optional<Color32> bg) {
        l.append(visible_text(text.substr(from, to - from)), mono, color, bg);
        width += kit::section_width(mono, l.sections.back().text);
    };
    auto plain = [&](size_t from, size_t to) {
        if (from < to && is_char_boundary(text, from) && is_char_boundary(text, to)) add(from, to, text_color, {});
    };
    const std::vector<SearchMatch>& list = **spans;
    if (list.front().start > 0) plain(0, std::min<size_t>(list.front().start, text.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const SearchMatch& m = list[i];
        const size_t start = m.start, end = std::min<size_t>(m.end, text.size());
        if (width > room) {
            if (is_char_boundary(text, start)) plain(start, text.size());
            keep_room_of_rest(l, mono, whole, text.size());
            return l;
        }
        if (start < end && is_char_boundary(text, start) && is_char_boundary(text, end)) {
            Color32 bg{0, 0, 0, 0};
            if (auto s = m.search.lock()) bg = s->color();
            add(start, end, text_color_on(bg), bg);
        }
        if (i + 1 < list.size() && list[i + 1].start > m.end)
            plain(end, std::min<size_t>(list[i + 1].start, text.size()));
    }
    if (list.back().end < text.size()) plain(list.back().end, text.size());
    keep_room_of_rest(l, mono, whole, text.size());
    return l;
}

void LogDataTable::row_click_handler(ImVec2 min, ImVec2 max, uint64_t row, const LogDataPtr& line) {
    const ImRect row_rect(min, max);
    // The whole row is one target, submitted after its cells so that a cell's own buttons keep their clicks. It
    // acts on the press, so the row under the pointer then is the row that opens.
    ImGuiTable* table = ImGui::GetCurrentTable();
    ImRect clip = row_rect;
    clip.ClipWithFull(table->InnerClipRect);
    ImGui::PushClipRect(clip.Min, clip.Max, false);
    const ImGuiID id = ImGui::GetID("row");
    bool clicked = false;
    if (ImGui::ItemAdd(row_rect, id)) {
        bool hovered = false, held = false;
        clicked = ImGui::ButtonBehavior(row_rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopClipRect();
    if (kit::begin_popup_context_item("cell_menu")) {
        if (ImGui::Button("Configure custom columns")) {
            context_menu_action = ConfigureCustomColumns{line};
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (clicked) {
        selected_row = row;
        pending_action = TableAction::show_details(line->id());
    }
}

void LogDataTable::show(kit::Context& ctx, const LogList& lines, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarked) {
    show(ctx, TableRows::of(lines), columns, hidden, bookmarked);
}

void LogDataTable::show(kit::Context& ctx, const TableRows& rows, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarked) {
    if (highlight &&
        std::chrono::duration_cast<std::chrono::seconds>(TableClock::now() - highlight->second).count() > 5)
        highlight.reset();
    const kit::Visuals& v = ctx.style().visuals;
    text_color_ = v.widgets.noninteractive.fg_stroke.color;
    dark_ = v.dark_mode;
    kit::WidgetVisuals hovered = ctx.hovered();
    hovered.bg_stroke.width = kHoverOutlineWidth;
    hovered.fg_stroke.color = dark_ ? kHoverTextDark : kHoverTextLight;
    kit::HoverScope hover_scope(ctx, hovered);

    const auto& styles = ctx.style().text_styles;
    auto heading = styles.find(kit::TextStyle::Heading);
    const float header_height = heading == styles.end() ? 20.0f : heading->second.size;
    pitch_ = kBodyRowHeight + ctx.style().spacing.item_spacing.y;
    const uint64_t n = rows.size;

    std::vector<const ColumnDef*> shown;
    for (const ColumnDef& c : columns)
        if (c.visible && !(hidden && hidden->count(c.column))) shown.push_back(&c);

    // The position is a whole row: rows are drawn from it, the toolkit never scrolls the table vertically.
    std::optional<uint64_t> jump_to;
    bool to_end = false, follow = false;
    if (scroll_request) {
        const auto [row, with_highlight] = *scroll_request;
        stick_to_bottom = false;
        if (with_highlight) highlight = std::make_pair(row, TableClock::now());
        const uint64_t first = first_visible_row.value_or(0), last = last_visible_row;
        if (row < first || row > last || !with_highlight) {
            SPDLOG_LOGGER_DEBUG(logging::get("trelvan::components::log_data_table"),
                                "Scroll to row: {}. Current range: {}-{}.", row, first, last);
            jump_to = row;
        }
    } else if (scroll_to_bottom_once) {
        to_end = true;
        scroll_to_bottom_once = false;
    } else if (stick_to_bottom && at_bottom_) {
        follow = true;
    }
    first_visible_row.reset();
    last_visible_row = 0;
    if (shown.empty()) return;

    ImVec2 outer = ImGui::GetContentRegionAvail();
    outer.x = std::max(outer.x, 1.0f);
    outer.y = std::max(outer.y, header_height + pitch_);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end(origin.x + outer.x, origin.y + outer.y);

    double wheel = 0;
    const ImGuiIO& io = ImGui::GetIO();
    // Also while a row or the bar is held, so the press's row stays under the pointer until the release.
    const bool pointer_over =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(origin, end);
    if (io.MouseWheel != 0.0f && !io.KeyCtrl && !io.KeyShift && pointer_over)
        wheel = -double(io.MouseWheel) * kWheelRows;
    // New rows do not move the rows under the pointer: the end is followed again once it leaves.
    if (follow && !pointer_over) to_end = true;
    auto place = [&](uint64_t fit) {
        if (jump_to) scroll_.jump(*jump_to, n, fit);
        if (to_end) scroll_.to_end(n, fit);
        scroll_.clamp(n, fit);
    };
    // Requests land with the last drawing's row count in view; the drawing below corrects it when that changed.
    place(fit_);
    if (wheel != 0) scroll_.scroll_rows(wheel, n, fit_);

    const float bar_width = ImGui::GetStyle().ScrollbarSize;
    const bool bar = n > fit_ && outer.x > 2 * bar_width;
    const float table_width = outer.x - (bar ? bar_width : 0.0f);
    bar_held_ = false;
    if (bar) show_scroll_bar(ctx, ImVec2(origin.x + table_width, origin.y), end, n);

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX | ImGuiTableFlags_SizingFixedFit |
                                  ImGuiTableFlags_BordersInnerV | (v.striped ? ImGuiTableFlags_RowBg : 0);
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::to_vec4(text_color_));
    const bool open = ImGui::BeginTable("log_data_table", int(shown.size()), flags, ImVec2(table_width, outer.y));
    if (!open) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        return;
    }
    ImGuiTable* table = ImGui::GetCurrentTable();
    const bool reset = reset_column_widths;
    if (reset) {
        // The toolkit keeps widths by column index, also when the columns change: make each start afresh.
        ImGui::TableResetSettings(table);
        for (int i = 0; i < table->ColumnsCount; ++i) {
            table->Columns[i].WidthRequest = -1.0f;
            table->Columns[i].StretchWeight = -1.0f;
        }
        user_widths_.clear();
        fitted_.clear();
        reset_column_widths = false;
    }
    setup_columns(ctx, shown, n, !reset);
    ImGui::TableSetupScrollFreeze(0, 1);

    const float body_top = ImGui::GetCursorScreenPos().y + ImGui::TableGetHeaderRowHeight();
    const float body_height = ImGui::GetCurrentWindow()->InnerRect.Max.y - body_top;
    const uint64_t fit = uint64_t(std::max(1.0f, std::floor((body_height + 0.5f) / pitch_)));
    if (fit != fit_) {
        fit_ = fit;
        place(fit);
        ctx.request_repaint();  // the scroll bar was drawn for the old size
    }

    show_header(shown);
    show_rows(ctx, rows, std::min<uint64_t>(fit, n - std::min(scroll_.top, n)), shown, bookmarked);

    // Sticking holds while the view was at the end, so dragging the scroll bar away releases it.
    const bool held_by_pointer = follow && wheel == 0;
    at_bottom_ = ((jump_to || to_end || held_by_pointer) && stick_to_bottom) || scroll_.at_end(n, fit);
    ImGui::EndTable();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // A wider value came into view: the next frame gives its column the room.
    for (size_t i = 0; i < shown.size(); ++i)
        if (fits_content(*shown[i]) && std::ceil(ImGui::TableGetColumnWidthAuto(table, &table->Columns[int(i)])) >
                                           table->Columns[int(i)].WidthRequest) {
            ctx.request_repaint();
            break;
        }
}

bool LogDataTable::fits_content(const ColumnDef& c) const {
    const LogColumn::Kind k = c.column.kind();
    return k != LogColumn::Line && k != LogColumn::Content && user_widths_.count(c.name) == 0;
}

void LogDataTable::show_scroll_bar(kit::Context& ctx, ImVec2 min, ImVec2 max, uint64_t rows) {
    ImS64 top = ImS64(scroll_.top);
    const ImGuiID id = ImGui::GetID("row_scroll_bar");
    kit::scroll_bar(ctx, ImRect(min, max), id, &top, ImS64(fit_), ImS64(rows));
    bar_held_ = ImGui::GetActiveID() == id;
    if (ImGui::GetActiveID() == id && uint64_t(top) != scroll_.top) {
        scroll_.jump(uint64_t(std::max<ImS64>(top, 0)), rows, fit_);
        stick_to_bottom = stick_to_bottom && scroll_.at_end(rows, fit_);
    }
}

float LogDataTable::line_number_width(kit::Context& ctx, uint64_t rows) const {
    // Every digit of the widest number is as wide as a nine, whatever the font.
    const std::string widest(std::to_string(std::max<uint64_t>(rows, 1)).size(), '9');
    if (!bookmarks_enabled) return ImGui::CalcTextSize(widest.c_str()).x;
    ImFont* font = ctx.font(kit::FontId{12.0f, kit::FontFamily::named(app::style::kPhosphor)});
    const std::string text = widest + " " + kit::utf8_of(kBookmarkGlyph);
    return font->CalcTextSizeA(kit::font_size(font), FLT_MAX, 0.0f, text.c_str()).x;
}

void LogDataTable::setup_columns(kit::Context& ctx, const std::vector<const ColumnDef*>& shown, uint64_t rows,
                                 bool measured) {
    ImGuiTable* table = ImGui::GetCurrentTable();
    for (const ColumnDef* c : shown)
        ImGui::TableSetupColumn(c->name.c_str(), ImGuiTableColumnFlags_WidthFixed, c->size.initial);
    // What the toolkit spends around the columns: padding in every cell, spacing between cells, outer padding.
    const float cell_extra = 2.0f * table->CellPaddingX;
    float others = table->OuterPaddingX - table->CellSpacingX1 +
                   (table->CellSpacingX1 + table->CellSpacingX2) * float(std::max<size_t>(shown.size(), 1) - 1);
    int content = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        const ColumnDef& c = *shown[i];
        ImGuiTableColumn& col = table->Columns[int(i)];
        // The toolkit names the column whose border the user dragged in the last frame.
        if (table->LastResizedColumn == int(i)) user_widths_.insert(c.name);
        const bool by_user = user_widths_.count(c.name) > 0;
        const float header = std::ceil(ImGui::CalcTextSize(c.name.c_str(), nullptr, true).x);
        if (c.column.kind() == LogColumn::Line) {
            const float needed = std::max(header, std::ceil(line_number_width(ctx, rows)));
            if (!by_user || col.WidthRequest < needed) col.WidthRequest = std::max(needed, c.size.min);
        } else if (fits_content(c)) {
            // The widest value drawn since the widths were last reset, as the toolkit measured the last frame.
            float needed = std::max(header, c.size.min);
            if (measured) needed = std::max(needed, std::ceil(ImGui::TableGetColumnWidthAuto(table, &col)));
            if (!fitted_.count(c.name)) col.WidthRequest = needed;
            col.WidthRequest = std::max(col.WidthRequest, needed);
            fitted_.insert(c.name);
        }
        if (c.column.kind() == LogColumn::Content && !by_user)
            content = int(i);
        else
            others += std::max(col.WidthRequest, 0.0f) + cell_extra;
    }
    // A point to spare: the toolkit rounds column edges to whole pixels, and a fraction over the width would
    // bring up the horizontal scroll bar.
    others += 1.0f;
    if (content >= 0) {
        const ColumnDef& c = *shown[size_t(content)];
        ImGuiTableColumn& col = table->Columns[content];
        col.WidthRequest =
            std::floor(std::max(c.size.min, ImGui::GetCurrentWindow()->InnerRect.GetWidth() - others - cell_extra));
    }
}

void LogDataTable::show_header(const std::vector<const ColumnDef*>& shown) {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (size_t i = 0; i < shown.size(); ++i) {
        ImGui::TableSetColumnIndex(int(i));
        ImGui::TableHeader(shown[i]->name.c_str());
    }
}

void LogDataTable::show_rows(kit::Context& ctx, const TableRows& rows, uint64_t count,
                             const std::vector<const ColumnDef*>& shown, const std::unordered_set<Uuid>* bookmarked) {
    // Every cell's text sits on the baseline of the monospace content, centred in the row; other fonts are
    // placed by their own ascent so their glyphs stand on the same line.
    ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
    const float baseline = std::round((pitch_ - kit::font_size(mono)) * 0.5f + kit::font_ascent(mono));
    ImFont* line_font = bookmarks_enabled ? ctx.font(kit::FontId{12.0f, kit::FontFamily::named(app::style::kPhosphor)})
                                          : ImGui::GetFont();
    ImFont* matches_font =
        ctx.font(kit::FontId{app::util::get_body_font_size(ctx) + 1.0f, kit::FontFamily::proportional()});
    auto top_of = [&](const ColumnDef& c) -> float {
        switch (c.column.kind()) {
            case LogColumn::Line:
                return std::round(baseline - kit::font_ascent(line_font));
            case LogColumn::Matches:
                return std::round(baseline - kit::font_ascent(matches_font));
            case LogColumn::Actions:
                return std::round((pitch_ - ImGui::GetFrameHeight()) * 0.5f);
            default:
                return std::round(baseline - kit::font_ascent(mono));
        }
    };
    std::vector<float> tops;
    for (const ColumnDef* c : shown) tops.push_back(std::clamp(top_of(*c), 0.0f, pitch_));

    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t row = scroll_.top + k;
        if (!first_visible_row) first_visible_row = row;
        last_visible_row = std::max(last_visible_row, row);
        ImGui::TableNextRow(0, pitch_);
        ImGui::PushID(int(row & 0x7fffffff));
        const LogDataPtr& line = rows.at(row);
        ImGuiTable* table = ImGui::GetCurrentTable();
        const ImVec2 row_min(table->WorkRect.Min.x, table->RowPosY1),
            row_max(table->WorkRect.Max.x, row_min.y + pitch_);
        for (size_t i = 0; i < shown.size(); ++i) {
            ImGui::TableSetColumnIndex(int(i));
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + tops[i]));
            ImGui::PushID(int(i));
            // A cell's text ends at its padding, not at the next column's border.
            const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
            ImGui::PushClipRect(clip.Min, ImVec2(ImGui::GetCurrentWindow()->WorkRect.Max.x, clip.Max.y), true);
            show_cell(ctx, *shown[i], row, line, bookmarked);
            ImGui::PopClipRect();
            ImGui::PopID();
        }
        row_click_handler(row_min, row_max, row, line);
        ImGui::PopID();
    }
}

void LogDataTable::show_matches_cell(kit::Context& ctx, const LogData& line) {
    const float s = app::util::get_body_font_size(ctx) + 1.0f;
    std::vector<SearchPtr> live;
    for (const WeakSearch& w : line.matches())
        if (auto sp = w.lock()) live.push_back(std::move(sp));
    if (live.empty()) return no_highlighter_icon(ctx, s);
    ImFont* font = ctx.font(kit::FontId{s, kit::FontFamily::proportional()});
    kit::TextLayout l;
    std::string names;
    for (size_t i = 0; i < live.size(); ++i) {
        l.append(kit::utf8_of(live[i]->icon()), font, live[i]->color(), std::nullopt, i == 0 ? 0.0f : 1.0f - s / 2.0f);
        names += (i ? " / " : "") + live[i]->name();
    }
    kit::layout_label(l);
    hover_text(names.c_str());
}

void LogDataTable::show_cell(kit::Context& ctx, const ColumnDef& col, uint64_t row, const LogDataPtr& line,
                             const std::unordered_set<Uuid>* bookmarked) {
    const std::string n = std::to_string(row + 1);
    switch (col.column.kind()) {
        case LogColumn::Line: {
            if (!bookmarks_enabled) {
                kit::TextLayout l;
                l.append(n, nullptr, text_color_);
                kit::layout_label(l);
                break;
            }
            std::string text = n;
            if (bookmarked && bookmarked->count(line->id())) text += " " + kit::utf8_of(kBookmarkGlyph);
            ImFont* font = ctx.font(kit::FontId{12.0f, kit::FontFamily::named(app::style::kPhosphor)});
            if (frameless_button("line", text, font, text_color_)) clicked_line = line;
            break;
        }
        case LogColumn::Matches:
            show_matches_cell(ctx, *line);
            break;
        case LogColumn::Timestamp: {
            auto dt = line->date_time();
            if (!dt) break;
            kit::layout_label(highlight_selected_row(ctx, format_timestamp(*dt), row, text_color_));
            break;
        }
        case LogColumn::Actions: {
            ImGui::PushID("show");
            if (kit::button(ctx, app::util::icon(kShowInLogGlyph), nullptr))
                pending_action = TableAction::show_in_log(line->id());
            hand_cursor_on_hover();
            hover_text("Show in log");
            ImGui::PopID();
            if (bookmark_list_mode) {
                ImGui::SameLine();
                ImGui::PushID("delete");
                if (kit::button(ctx, app::util::icon(kDeleteBookmarkGlyph), nullptr)) clicked_line = line;
                hand_cursor_on_hover();
                hover_text("Delete bookmark");
                ImGui::PopID();
            }
            break;
        }
        case LogColumn::Content: {
            kit::TextLayout l =
                highlight_search_text(ctx, line->content(), row, *line, text_color_, std::nullopt, col.is_default);
            if (line->cut()) note_cut(ctx, l);
            kit::layout_label(l);
            break;
        }
        case LogColumn::Custom: {
            const std::string& name = col.column.name();
            if (auto value = line->column(name))
                kit::layout_label(highlight_search_text(ctx, *value, row, *line, text_color_, name, col.is_default));
            else if (col.is_default)
                kit::layout_label(highlight_search_text(ctx, line->content(), row, *line, text_color_, name, true));
            break;
        }
    }
}

}  // namespace trelvan::logview::components
