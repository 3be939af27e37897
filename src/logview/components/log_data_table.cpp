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
#include "kit/style.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview::components {
namespace {

constexpr Color32 kWhite{255, 255, 255, 255};
constexpr Color32 kGrey{160, 160, 160, 255};
constexpr Color32 kBlack{0, 0, 0, 255};
constexpr char32_t kBookmarkGlyph = U'\uE0EA';
constexpr char32_t kShowInLogGlyph = U'\uE1D8';
constexpr char32_t kDeleteBookmarkGlyph = U'\uE4A6';
constexpr char32_t kNoMatchGlyph = U'\u23FA';

bool is_char_boundary(std::string_view s, size_t i) {
    return i == 0 || i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

void hand_cursor_on_hover() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

bool hover_text(const char* text) {
    if (!ImGui::IsItemHovered()) return false;
    ImGui::SetTooltip("%s", text);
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

Color32 text_color_on(Color32 background) {
    auto& map = app::color_util::COLOR_MAP();
    if (auto known = map.get(background)) return *known;
    const Color32 text =
        app::color_util::contrast(background, kWhite) > app::color_util::contrast(background, kGrey) ? kWhite : kBlack;
    map.insert(background, text);
    return text;
}

void no_highlighter_icon(kit::Context& ctx, float size) {
    const bool dark = ctx.style().visuals.dark_mode;
    kit::TextLayout l;
    l.append(kit::utf8_of(kNoMatchGlyph), ctx.font(kit::FontId{size, kit::FontFamily::proportional()}),
             dark ? Color32{49, 49, 53, 255} : Color32{200, 200, 200, 255});
    kit::layout_label(l);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("No match");
}

kit::TextLayout LogDataTable::highlight_selected_row(kit::Context& ctx, std::string_view text, uint64_t row,
                                                     Color32 text_color) const {
    std::optional<Color32> bg;
    if (highlight && highlight->first == row) bg = dark_ ? Color32{126, 124, 2, 255} : Color32{226, 224, 102, 255};
    kit::TextLayout l;
    l.append(std::string(text), ctx.text_style_font(kit::TextStyle::Monospace), text_color, bg);
    return l;
}

kit::TextLayout LogDataTable::highlight_search_text(kit::Context& ctx, std::string_view text, uint64_t row,
                                                    const LogData& line, Color32 text_color,
                                                    std::optional<std::string_view> column,
                                                    bool fallback_to_content) const {
    if (!highlight_search_matches || (highlight && highlight->first == row))
        return highlight_selected_row(ctx, text, row, text_color);
    ImFont* mono = ctx.text_style_font(kit::TextStyle::Monospace);
    kit::TextLayout l;
    auto spans = line.extract_search_matches(column, fallback_to_content);
    if (!spans || (*spans)->empty()) {
        l.append(std::string(text), mono, text_color);
        return l;
    }
    auto plain = [&](size_t from, size_t to) {
        if (from < to && is_char_boundary(text, from) && is_char_boundary(text, to))
            l.append(std::string(text.substr(from, to - from)), mono, text_color);
    };
    const std::vector<SearchMatch>& list = **spans;
    if (list.front().start > 0) plain(0, std::min<size_t>(list.front().start, text.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const SearchMatch& m = list[i];
        const size_t start = m.start, end = std::min<size_t>(m.end, text.size());
        if (start < end && is_char_boundary(text, start) && is_char_boundary(text, end)) {
            Color32 bg{0, 0, 0, 0};
            if (auto s = m.search.lock()) bg = s->color();
            l.append(std::string(text.substr(start, end - start)), mono, text_color_on(bg), bg);
        }
        if (i + 1 < list.size() && list[i + 1].start > m.end)
            plain(end, std::min<size_t>(list[i + 1].start, text.size()));
    }
    if (list.back().end < text.size()) plain(list.back().end, text.size());
    return l;
}

void LogDataTable::detail_view_click_handler(const kit::TextLayout& layout, uint64_t row, const Uuid& id,
                                             const LogDataPtr& line) {
    const bool clicked = kit::layout_button("cell", layout);
    hand_cursor_on_hover();
    if (ImGui::BeginPopupContextItem("cell_menu")) {
        if (ImGui::Button("Configure custom columns")) {
            context_menu_action = ConfigureCustomColumns{line};
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (clicked) {
        selected_row = row;
        pending_action = TableAction::show_details(id);
    }
}

void LogDataTable::show(kit::Context& ctx, const LogList& lines, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<Uuid>* bookmarked) {
    if (highlight &&
        std::chrono::duration_cast<std::chrono::seconds>(TableClock::now() - highlight->second).count() > 5)
        highlight.reset();
    const kit::Visuals& v = ctx.style().visuals;
    text_color_ = v.widgets.noninteractive.fg_stroke.color;
    dark_ = v.dark_mode;

    const auto& styles = ctx.style().text_styles;
    auto heading = styles.find(kit::TextStyle::Heading);
    const float header_height = heading == styles.end() ? 20.0f : heading->second.size;
    pitch_ = kBodyRowHeight + ctx.style().spacing.item_spacing.y;

    std::vector<const ColumnDef*> shown;
    for (const ColumnDef& c : columns)
        if (c.visible && !(hidden && hidden->count(c.column))) shown.push_back(&c);

    // Offsets are row × pitch: the header stays frozen above row 0.
    std::optional<float> target;
    if (scroll_request) {
        const auto [row, with_highlight] = *scroll_request;
        stick_to_bottom = false;
        if (with_highlight) highlight = std::make_pair(row, TableClock::now());
        const uint64_t first = first_visible_row.value_or(0), last = last_visible_row;
        if (row < first || row > last || !with_highlight) {
            logging::get("trelvan::components::log_data_table")
                ->debug("Scroll to row: {}. Current range: {}-{}.", row, first, last);
            target = float(row) * pitch_;
        }
    } else if (scroll_to_bottom_once) {
        target = float(lines.size()) * pitch_;
        scroll_to_bottom_once = false;
    } else if (stick_to_bottom && at_bottom_) {
        target = float(lines.size()) * pitch_;
    }
    first_visible_row.reset();
    last_visible_row = 0;
    if (shown.empty()) return;

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX |
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                  ImGuiTableFlags_BordersInnerV;
    ImVec2 outer = ImGui::GetContentRegionAvail();
    outer.x = std::max(outer.x, 1.0f);
    outer.y = std::max(outer.y, header_height + pitch_);
    if (target) ImGui::SetNextWindowScroll(ImVec2(-1.0f, *target));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::to_vec4(text_color_));
    const bool open = ImGui::BeginTable("log_data_table", int(shown.size()), flags, outer);
    if (!open) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        return;
    }
    if (reset_column_widths) {
        // The toolkit keeps widths by column index, also when the columns change: make each start afresh.
        ImGuiTable* table = ImGui::GetCurrentTable();
        ImGui::TableResetSettings(table);
        for (int i = 0; i < table->ColumnsCount; ++i) {
            table->Columns[i].WidthRequest = -1.0f;
            table->Columns[i].StretchWeight = -1.0f;
        }
        reset_column_widths = false;
    }
    float fixed = 0;
    for (const ColumnDef* c : shown)
        if (c->column.kind() != LogColumn::Content) fixed += c->size.initial + 8.0f;
    for (const ColumnDef* c : shown) {
        float w = c->size.initial;
        if (c->column.kind() == LogColumn::Content) w = std::max(c->size.min, outer.x - fixed - 16.0f);
        ImGui::TableSetupColumn(c->name.c_str(), ImGuiTableColumnFlags_WidthFixed, w);
    }
    ImGui::TableSetupScrollFreeze(0, 1);

    // A target the toolkit clamped to last frame's extent is applied again in the next frame.
    if (target) {
        const float visible = ImGui::GetWindowHeight() - header_height;
        const float reachable = std::max(0.0f, header_height + float(lines.size()) * pitch_ - visible);
        const float wanted = std::min(*target, reachable);
        if (ImGui::GetScrollY() + 0.5f < wanted) {
            ImGui::SetScrollY(wanted);
            if (!pending_scroll_) ctx.request_repaint();
            pending_scroll_ = true;
        } else {
            pending_scroll_ = false;
        }
    }

    show_header(shown);
    show_rows(ctx, lines, shown, bookmarked);

    // Sticking holds while the view was at the end, so dragging the scroll bar away releases it.
    at_bottom_ = (target && stick_to_bottom) || ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    ImGui::EndTable();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void LogDataTable::show_header(const std::vector<const ColumnDef*>& shown) {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (size_t i = 0; i < shown.size(); ++i) {
        ImGui::TableSetColumnIndex(int(i));
        ImGui::TableHeader(shown[i]->name.c_str());
    }
}

void LogDataTable::show_rows(kit::Context& ctx, const LogList& lines, const std::vector<const ColumnDef*>& shown,
                             const std::unordered_set<Uuid>* bookmarked) {
    ImGuiListClipper clipper;
    clipper.Begin(int(lines.size()), pitch_);
    const float text_h = ImGui::GetTextLineHeight();
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const uint64_t row = uint64_t(r);
            if (!first_visible_row) first_visible_row = row;
            last_visible_row = std::max(last_visible_row, row);
            ImGui::TableNextRow(0, pitch_);
            ImGui::PushID(r);
            for (size_t i = 0; i < shown.size(); ++i) {
                ImGui::TableSetColumnIndex(int(i));
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (pitch_ - text_h) * 0.5f));
                ImGui::PushID(int(i));
                show_cell(ctx, *shown[i], row, lines[size_t(r)], bookmarked);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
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
            detail_view_click_handler(highlight_selected_row(ctx, format_timestamp(*dt), row, text_color_), row,
                                      line->id(), line);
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
        case LogColumn::Content:
            detail_view_click_handler(
                highlight_search_text(ctx, line->content(), row, *line, text_color_, std::nullopt, col.is_default), row,
                line->id(), line);
            break;
        case LogColumn::Custom: {
            const std::string& name = col.column.name();
            if (auto value = line->column(name)) {
                detail_view_click_handler(
                    highlight_search_text(ctx, *value, row, *line, text_color_, name, col.is_default), row, line->id(),
                    line);
            } else if (col.is_default) {
                detail_view_click_handler(
                    highlight_search_text(ctx, line->content(), row, *line, text_color_, name, true), row, line->id(),
                    line);
            }
            break;
        }
    }
}

}  // namespace trelvan::logview::components
