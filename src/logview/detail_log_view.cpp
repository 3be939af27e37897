/*
 * Keeps the Log Details text: from the chosen row on, a block of lines of the shown list, each
 * optionally led by pod, container and timestamp. open_at starts the text and show_window draws
 * it. When show reports a toggled checkbox or a visible Loading label, the text is rebuilt after
 * the window ends. A generation counter, bumped on each rebuild, lets show measure the text once
 * and give the edit a fresh id.
 */
#include "logview/detail_log_view.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include "core/base/uuid.hpp"
#include "kit/input.hpp"
#include "logview/components/log_data_table.hpp"

namespace trelvan::logview {
namespace {

// Size used only for the window's first, centred placement.
constexpr float kWidth = 1000.0f;
constexpr float kHeight = 400.0f;
// Room for the "Loading" label below the text while more lines follow.
constexpr float kLoadingRoom = 20.0f;

// A line of a file has empty pod and container names: for it they are missing, and so is their blank.
void append_column(std::string& out, const LogData& line, std::string_view name) {
    // A missing value and an empty one both add nothing, so no blank is left behind.
    if (auto value = line.column(name); value && !value->empty()) {
        out += components::visible_text(*value);
        out += ' ';
    }
}

}  // namespace

DetailLogView::DetailLogView(LogType type) : id("###log_details_" + Uuid::new_v4().to_string()), log_type(type) {}

void DetailLogView::set_detail_log_data(const LogList& lines) {
    if (!selected) return;
    // With any prefix column on, a second blank follows the prefixes and sets them off from the
    // content.
    const bool any = show_pod || show_container || show_timestamp;
    std::string out;
    const uint64_t end = std::min<uint64_t>(*selected + rows, lines.size());
    for (uint64_t i = *selected; i < end; ++i) {
        const LogData& line = *lines[size_t(i)];
        if (show_pod) append_column(out, line, "Pod");
        if (show_container) append_column(out, line, "Container");
        if (show_timestamp) {
            if (auto dt = line.date_time()) {
                out += components::format_timestamp(*dt);
                out += ' ';
            }
        }
        if (any) out += ' ';
        // The text field ends at a NUL: each line shows its control bytes as the table does.
        out += components::visible_text(line.content());
        out += '\n';
    }
    text = std::move(out);
    ++generation_;
}

void DetailLogView::open_at(kit::Context& ctx, uint64_t row, const LogList& shown) {
    reset_scroll = true;
    open = true;
    // Back to one step, so an earlier expansion does not carry over.
    rows = kRowStep;
    selected = row;
    set_detail_log_data(shown);
    // The window was drawn before the table in this frame.
    ctx.request_repaint();
}

void DetailLogView::show_window(kit::Context& ctx, const LogList& shown) {
    if (!position) position = app::util::get_wnd_center_pos(ctx, kWidth, kHeight);
    if (!text) return;
    // Checked before the open test; passing false leaves key repeat out, so one press counts once.
    if (ImGui::IsKeyPressed(kit::key::Escape, false)) open = false;
    if (!open) return;
    bool changed = false;
    ImGui::SetNextWindowPos(position->pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(position->size, ImGuiCond_FirstUseEver);
    const std::string title = "Log Details" + id;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_HorizontalScrollbar)) changed = show(ctx, shown.size());
    ImGui::End();
    if (changed) {
        set_detail_log_data(shown);
        ctx.request_repaint();
    }
}

bool DetailLogView::show(kit::Context& ctx, uint64_t shown_size) {
    bool changed = false;
    if (log_type == LogType::K8s) {
        changed |= kit::checkbox("Show pod", &show_pod);
        ImGui::SameLine();
        changed |= kit::checkbox("Show container", &show_container);
        ImGui::SameLine();
        changed |= kit::checkbox("Show timestamp", &show_timestamp);
        ImGui::Separator();
    }
    if (ImGui::BeginChild("details_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        // The request is cleared as it is read, so the reset happens once.
        if (std::exchange(reset_scroll, false)) {
            ImGui::SetScrollX(0.0f);
            ImGui::SetScrollY(0.0f);
        }
        const uint64_t start = selected.value_or(0);
        // Example: start 10, 300 shown lines and rows 100 give remaining 290, so more is true and
        // the Loading label follows the text.
        const uint64_t remaining = shown_size > start ? shown_size - start : 0;
        const bool more = remaining > rows;

        ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Monospace));
        if (measured_generation_ != generation_) {
            const std::string& t = *text;
            text_size_ = ImGui::CalcTextSize(t.data(), t.data() + t.size());
            measured_generation_ = generation_;
        }
        // As large as the window allows, and larger when the text is, so the scroll area scrolls and not the field.
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 size(std::max(avail.x, text_size_.x + style.FramePadding.x * 2.0f + style.ScrollbarSize),
                          std::max(avail.y - (more ? kLoadingRoom : 0.0f),
                                   text_size_.y + ImGui::GetTextLineHeight() + style.FramePadding.y * 2.0f));
        const std::string label = fmt::format("##details_text_{}", generation_);
        ImGui::InputTextMultiline(label.c_str(), &*text, size);
        ImGui::PopFont();

        if (more) {
            ImGui::TextUnformatted("Loading");
            // Each frame the label is visible adds a step and reports a change, so show_window
            // rebuilds with more lines; scrolled to the end, this repeats until all lines are in.
            if (ImGui::IsItemVisible()) {
                rows += kRowStep;
                changed = true;
            }
        }
    }
    // EndChild is called whether or not the child opened.
    ImGui::EndChild();
    return changed;
}

}  // namespace trelvan::logview
