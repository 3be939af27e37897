/*
 * Draws the saved-search menu: a filter box above a two-column table of the searches in the app
 * config. Each row has a name cell and run, edit, default and delete buttons. Rows edit their
 * SavedSearch in place while the config is borrowed mutably. Run and delete are only recorded:
 * to_run for the caller, and to_delete until the table is done. Deleting after the loop keeps the
 * vector unchanged while rows are drawn by index.
 */
#include "logview/saved_searches_view.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "core/base/utf8.hpp"
#include "kit/popups.hpp"
#include "kit/text_layout.hpp"
#include "kit/widgets.hpp"

namespace trelvan::logview::saved_searches_view {
namespace {

constexpr char32_t kRunGlyph = U'\uE30C';
constexpr char32_t kEditGlyph = U'\uE3AE';
constexpr char32_t kDefaultGlyph = U'\uE46A';
constexpr char32_t kDeleteGlyph = U'\uE4A8';
constexpr Color32 kDefaultColor{226, 224, 102, 255};

void show_name(kit::Context& ctx, const SavedSearch& saved) {
    ImFont* font = ctx.font(kit::FontId{app::util::get_body_font_size(ctx), kit::FontFamily::proportional()});
    kit::TextLayout label;
    label.append(kit::utf8_of(saved.icon), font, saved.color);
    label.append(saved.name, font, ctx.style().visuals.widgets.noninteractive.fg_stroke.color, std::nullopt, 2.0f);
    // The hover text belongs to the whole name cell, the row's height and the column's width, not the glyphs.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Example: with 200 px left and a 150 px label, the hover box is 200 px wide; a 250 px label
    // widens it to 250.
    const ImVec2 max(min.x + std::max(ImGui::GetContentRegionAvail().x, label.size().x),
                     min.y + std::max(app::util::get_row_height(ctx), label.size().y));
    kit::layout_label(label);
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max)) {
        kit::begin_tooltip();
        ImGui::TextUnformatted((saved.name + ": " + saved.query.source()).c_str());
        ImGui::EndTooltip();
    }
}

// Returns true when the row is marked for deletion.
bool show_row(kit::Context& ctx, SavedSearch& saved, std::optional<SavedSearch>& to_run) {
    ImGui::TableNextRow(0, app::util::get_row_height(ctx));
    ImGui::TableSetColumnIndex(0);
    if (saved.edit_mode) {
        kit::color_edit("##color", saved.color);
        ImGui::SameLine();
        // Submitting the name field leaves edit mode, just as the Save button does.
        if (kit::text_edit("##name", saved.name, nullptr, -1.0f).submitted()) saved.edit_mode = false;
    } else {
        show_name(ctx, saved);
    }

    ImGui::TableSetColumnIndex(1);
    // A copy is handed out, so the caller runs the search as it stands this frame.
    if (kit::button(ctx, app::util::icon(kRunGlyph), "Search")) to_run = saved;
    ImGui::SameLine();
    if (kit::button(ctx, app::util::icon(kEditGlyph), saved.edit_mode ? "Save" : "Edit"))
        saved.edit_mode = !saved.edit_mode;
    ImGui::SameLine();
    kit::RichText star = app::util::icon(kDefaultGlyph);
    if (saved.is_default) {
        // A default search's star uses the filled icon family and the yellow colour.
        star.font = kit::FontId{14.0f, kit::FontFamily::named(app::style::kPhosphorFill)};
        star.color = kDefaultColor;
    }
    if (kit::button(ctx, star, "Search by default in every log")) saved.is_default = !saved.is_default;
    ImGui::SameLine();
    return kit::button(ctx, app::util::icon(kDeleteGlyph), "Delete saved search");
}

}  // namespace

bool matches_filter(const SavedSearch& saved, const std::string& filter) {
    // Both sides are lower-cased, so matching ignores case; an empty filter shows every row.
    return filter.empty() || utf8::to_lower(saved.name).find(utf8::to_lower(filter)) != std::string::npos;
}

void show_table(kit::Context& ctx, app::AppCtx& app_ctx, std::string& filter, std::optional<SavedSearch>& to_run) {
    // The menu sizes itself to its content, so the content asks for a width.
    const float width = std::max(320.0f, ImGui::GetContentRegionAvail().x);
    kit::text_edit("##filter", filter, "Filter", width);
    ImGui::Dummy(ImVec2(0, 2));

    std::optional<SavedSearch> to_delete;
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("saved_searches", 2, flags, ImVec2(width, 0))) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("actions", ImGuiTableColumnFlags_WidthFixed);
        auto config = app_ctx.config->borrow_mut();
        for (size_t i = 0; i < config->saved_searches.size(); ++i) {
            SavedSearch& saved = config->saved_searches[i];
            if (!matches_filter(saved, filter)) continue;
            // Using the index as the ID keeps ##color, ##name and the buttons distinct between
            // rows.
            ImGui::PushID(int(i));
            if (show_row(ctx, saved, to_run)) to_delete = saved;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // The first borrow ended with the table's scope, so the config is borrowed again for the
    // erase.
    if (!to_delete) return;
    auto config = app_ctx.config->borrow_mut();
    auto& list = config->saved_searches;
    // The row is found by id rather than index. Nothing is erased if no entry has that id.
    auto it = std::find_if(list.begin(), list.end(), [&](const SavedSearch& s) { return s.id == to_delete->id; });
    if (it != list.end()) list.erase(it);
}

}  // namespace trelvan::logview::saved_searches_view
