// The timeline panel of the log pane, between the toolbar and the table, and its jump to a clicked minute.
#include <imgui.h>

#include "core/base/util.hpp"
#include "logview/log_view.hpp"
#include "logview/timeline_view.hpp"

namespace trelvan::logview {

// Times are compared truncated to the minute; lines without a date are skipped. The first match
// wins, and there is none when the shown, possibly filtered, list has no line in that minute.
std::optional<uint64_t> first_row_of_minute(const LogList& shown, const DateTime& time) {
    const DateTime minute = util::timestamp_without_seconds(time);
    uint64_t row = 0;
    for (const LogDataPtr& line : shown) {
        if (auto dt = line->date_time(); dt && util::timestamp_without_seconds(*dt) == minute) return row;
        ++row;
    }
    return std::nullopt;
}

std::optional<Jump> LogView::show_timeline_panel(kit::Context& ctx, const LogList& shown) {
    if (!show_timeline) {
        ImGui::Separator();
        return std::nullopt;
    }
    std::optional<DateTime> clicked;
    ImGui::PushID("timeline_panel");
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    {
        // The service is read-locked only while the timeline is drawn.
        auto svc = log_stream->search_svc->read();
        clicked = timeline_view::show(ctx, *svc);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    if (!clicked) return std::nullopt;
    auto row = first_row_of_minute(shown, *clicked);
    if (!row) return std::nullopt;
    // A clicked minute with a matching line stops following, so the jump holds.
    stick_to_bottom = false;
    return Jump{*row, false};
}

}  // namespace trelvan::logview
