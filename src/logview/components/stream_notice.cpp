/*
 * Turns a stream status snapshot into text: centred notice lines, and a strip whose rows stay
 * above the log's lines. The snapshot's failures hold sources that fail, wait or finished, and its
 * asking list holds sources not answered yet. StreamStrip::show rebuilds its summary and
 * per-source rows only when the status version changes, and then resets the layout so show_rows
 * measures again. lay_out keeps the wrapped row offsets until the width or line height changes, so
 * each frame draws only the rows in view.
 */
#include "logview/components/stream_notice.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/color_util.hpp"
#include "kit/style.hpp"

namespace trelvan::logview::components {
namespace {

// A reason may carry a server's whole reply: one line of it, cut where it would not fit a notice.
std::string one_line(const std::string& text) {
    constexpr size_t kMax = 300;
    std::string out;
    out.reserve(std::min(text.size(), kMax));
    bool blank = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // blank is set only once some text exists, so leading whitespace is dropped. A space
            // is written only before the next visible character, so trailing whitespace is dropped
            // too: "a\r\n  b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
        // The cut happens at kMax bytes and the ellipsis is appended after it, so the result can
        // be a few bytes longer than kMax.
        if (out.size() >= kMax) {
            out += "…";
            break;
        }
    }
    return out;
}

bool any_failed(const StreamStatus::Snapshot& status) {
    // Any entry not marked waiting counts, including finished ones, and it switches the notice to
    // the warning wording and colour.
    return std::any_of(status.failures.begin(), status.failures.end(), [](const auto& f) { return !f.waiting; });
}

std::string notice_line(const StreamStatus::Failure& f) { return f.source + ": " + one_line(f.reason); }

std::string asking_line(const std::string& source) {
    return source + ": waiting for the API server";
}

// Sources that count as not streaming: those that fail or wait, and those not answered yet. One that ended
// normally is through, not stuck.
size_t not_streaming(const StreamStatus::Snapshot& status) {
    const auto finished =
        size_t(std::count_if(status.failures.begin(), status.failures.end(), [](const auto& f) { return f.finished; }));
    // For example, three failures of which one finished, plus two asking sources, give 3 - 1 + 2 =
    // 4.
    return status.failures.size() - finished + status.asking.size();
}

// Orange, darkened where the window's background is light.
ImVec4 warning_color() {
    const Color32 bg = kit::from_vec4(ImGui::GetStyleColorVec4(ImGuiCol_WindowBg));
    return kit::to_vec4(app::color_util::readable_on(bg, Color32{237, 140, 51, 255}));
}

}  // namespace

std::vector<std::string> stream_notice_lines(const StreamStatus::Snapshot& status, size_t max_sources) {
    std::vector<std::string> lines;
    // With no failures there is no notice, even while sources are still being asked.
    if (status.failures.empty()) return lines;
    if (!any_failed(status)) lines.emplace_back("This log has no lines yet");
    else
        lines.emplace_back(status.failures.size() + status.asking.size() == 1
                               ? "\u26A0 This log could not be loaded"
                               : "\u26A0 Parts of this log could not be loaded");
    const size_t total = status.failures.size() + status.asking.size();
    const size_t shown = std::min(total, max_sources);
    // Failures come first, then asking sources. For example, 2 failures, 3 asking and max_sources
    // 4 give four source lines and then "and 1 more".
    for (size_t i = 0; i < shown; ++i)
        lines.push_back(i < status.failures.size() ? notice_line(status.failures[i])
                                                   : asking_line(status.asking[i - status.failures.size()]));
    if (total > shown) lines.push_back("and " + std::to_string(total - shown) + " more");
    return lines;
}

bool shows_stream_notice(const StreamStatus::Snapshot& status) {
    // This holds exactly when stream_notice_lines returns lines.
    return !status.failures.empty();
}

void show_stream_notice(kit::Context&, const StreamStatus::Snapshot& status, const std::vector<std::string>& after) {
    std::vector<std::string> lines = stream_notice_lines(status);
    lines.insert(lines.end(), after.begin(), after.end());
    show_notice_lines(lines, any_failed(status));
}

void show_notice_lines(const std::vector<std::string>& lines, bool failed) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The wrap width never drops below 200, even in a narrow region.
    const float wrap = std::max(200.0f, avail.x - 2 * ImGui::GetStyle().ItemSpacing.x);
    float height = 0.0f;
    for (const auto& line : lines)
        height += ImGui::CalcTextSize(line.c_str(), nullptr, false, wrap).y + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 start = ImGui::GetCursorPos();
    // The block's height is the sum of every wrapped line plus item spacing, so the whole block is
    // centred vertically and each line horizontally.
    ImGui::SetCursorPosY(start.y + std::max(0.0f, (avail.y - height) * 0.5f));
    for (size_t i = 0; i < lines.size(); ++i) {
        const ImVec2 size = ImGui::CalcTextSize(lines[i].c_str(), nullptr, false, wrap);
        ImGui::SetCursorPosX(start.x + std::max(0.0f, (avail.x - size.x) * 0.5f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        if (i == 0 && failed) {
            ImGui::TextColored(warning_color(), "%s", lines[i].c_str());
        } else {
            ImGui::TextUnformatted(lines[i].c_str());
        }
        ImGui::PopTextWrapPos();
    }
}

std::string stream_strip_text(const StreamStatus::Snapshot& status) {
    const size_t n = not_streaming(status);
    if (n == 0) return {};
    // This uses the same test as the strip's single case, so that case always shows one source's
    // wrapped line. The first unfinished failure is preferred; otherwise the first asking source
    // is shown.
    if (n == 1 && status.sources <= 1) {
        for (const auto& f : status.failures)
            if (!f.finished) return notice_line(f);
        return asking_line(status.asking.front());
    }
    if (status.sources == 0) return std::to_string(n) + " sources not streaming";
    // For example, n 2 with 5 sources gives "2 of 5 containers not streaming".
    return std::to_string(n) + " of " + std::to_string(status.sources) +
           (status.sources == 1 ? " container not streaming" : " containers not streaming");
}

void StreamStrip::show(kit::Context& ctx, const StreamStatus& status) {
    if (status.version() != version_) {
        snapshot_ = status.snapshot();
        version_ = snapshot_.version;
        text_ = stream_strip_text(snapshot_);
        any_failed_ = any_failed(snapshot_);
        rows_.clear();
        for (const auto& f : snapshot_.failures)
            rows_.push_back({f.finished ? f.source + ": completed" : notice_line(f), !f.waiting});
        for (const auto& source : snapshot_.asking) rows_.push_back({asking_line(source), false});
        // A negative width marks the layout as stale, so show_rows lays it out before drawing.
        laid_width_ = -1.0f;
    }
    shown = not_streaming(snapshot_) > 0;
    if (!shown) return;
    ImGui::PushID("stream_strip");
    const bool single = not_streaming(snapshot_) == 1 && snapshot_.sources <= 1;
    if (any_failed_) ImGui::PushStyleColor(ImGuiCol_Text, warning_color());
    if (single) {
        // A source's reason may be long: it wraps rather than running past the window's edge.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text_.c_str());
        ImGui::PopTextWrapPos();
    } else {
        // ImGuiCond_Always makes the expanded field decide whether the node is open. The toggle
        // result is then stored back into it.
        ImGui::SetNextItemOpen(expanded, ImGuiCond_Always);
        // NoTreePushOnOpen means no TreePop is needed on the open path.
        expanded = ImGui::TreeNodeEx("##sources", ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s", text_.c_str());
    }
    if (any_failed_) ImGui::PopStyleColor();
    if (!single && expanded) show_rows(ctx);
    ImGui::PopID();
}

void StreamStrip::lay_out(float width) {
    const float line = ImGui::GetTextLineHeight();
    if (width == laid_width_ && line == laid_line_) return;
    laid_width_ = width;
    laid_line_ = line;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    // tops_[i] is row i's offset inside the child, and tops_.back() is the total height. For
    // example, rows 17 and 34 high with a gap of 4 give {0, 21, 59}.
    tops_.assign(1, 0.0f);
    tops_.reserve(rows_.size() + 1);
    for (const Row& row : rows_) {
        const char* text = row.text.c_str();
        tops_.push_back(tops_.back() + ImGui::CalcTextSize(text, text + row.text.size(), false, width).y + gap);
    }
}

// One row per source, each wrapped whole within the strip, which is at most a few lines tall and scrolls: the
// log's lines stay in view below it.
void StreamStrip::show_rows(kit::Context& ctx) {
    constexpr int kLines = 8;
    const ImGuiStyle& style = ImGui::GetStyle();
    if (laid_width_ < 0.0f)
        lay_out(std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * style.WindowPadding.x - style.ScrollbarSize));
    const float height =
        std::min(tops_.back(), float(kLines) * ImGui::GetTextLineHeightWithSpacing()) + 2 * style.WindowPadding.y;
    // The content size covers every row, so the scroll range is right even though only the visible
    // rows are drawn.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, tops_.back()));
    if (ImGui::BeginChild("rows", ImVec2(0.0f, height), true)) {
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        if (width != laid_width_ || ImGui::GetTextLineHeight() != laid_line_) {
            // The strip's height follows in the next frame.
            lay_out(width);
            ctx.request_repaint();
        }
        const ImVec2 origin = ImGui::GetCursorPos();
        const float top = ImGui::GetScrollY();
        const float bottom = top + ImGui::GetWindowHeight();
        size_t i = size_t(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin());
        // Stepping back one from upper_bound gives the row crossing the top edge. With tops {0,
        // 21, 59} and a scroll of 30, upper_bound gives index 2, so drawing starts at row 1.
        i = i > 0 ? i - 1 : 0;
        // Drawing stops at the first row that starts below the visible bottom.
        for (; i < rows_.size() && tops_[i] < bottom; ++i) {
            ImGui::SetCursorPos(ImVec2(origin.x, origin.y + tops_[i]));
            if (rows_[i].warning) ImGui::PushStyleColor(ImGuiCol_Text, warning_color());
            ImGui::PushTextWrapPos(origin.x + width);
            ImGui::TextUnformatted(rows_[i].text.c_str(), rows_[i].text.c_str() + rows_[i].text.size());
            ImGui::PopTextWrapPos();
            if (rows_[i].warning) ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

}  // namespace trelvan::logview::components
