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
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
        if (out.size() >= kMax) {
            out += "…";
            break;
        }
    }
    return out;
}

bool any_failed(const StreamStatus::Snapshot& status) {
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
    if (status.failures.empty()) return lines;
    if (!any_failed(status)) lines.emplace_back("This log has no lines yet");
    else
        lines.emplace_back(status.failures.size() + status.asking.size() == 1
                               ? "\u26A0 This log could not be loaded"
                               : "\u26A0 Parts of this log could not be loaded");
    const size_t total = status.failures.size() + status.asking.size();
    const size_t shown = std::min(total, max_sources);
    for (size_t i = 0; i < shown; ++i)
        lines.push_back(i < status.failures.size() ? notice_line(status.failures[i])
                                                   : asking_line(status.asking[i - status.failures.size()]));
    if (total > shown) lines.push_back("and " + std::to_string(total - shown) + " more");
    return lines;
}

bool shows_stream_notice(const StreamStatus::Snapshot& status) {
    return !status.failures.empty();
}

void show_stream_notice(kit::Context&, const StreamStatus::Snapshot& status, const std::vector<std::string>& after) {
    std::vector<std::string> lines = stream_notice_lines(status);
    lines.insert(lines.end(), after.begin(), after.end());
    show_notice_lines(lines, any_failed(status));
}

void show_notice_lines(const std::vector<std::string>& lines, bool failed) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float wrap = std::max(200.0f, avail.x - 2 * ImGui::GetStyle().ItemSpacing.x);
    float height = 0.0f;
    for (const auto& line : lines)
        height += ImGui::CalcTextSize(line.c_str(), nullptr, false, wrap).y + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 start = ImGui::GetCursorPos();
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
    if (n == 1 && status.sources <= 1) {
        for (const auto& f : status.failures)
            if (!f.finished) return notice_line(f);
        return asking_line(status.asking.front());
    }
    if (status.sources == 0) return std::to_string(n) + " sources not streaming";
    return std::to_string(n) + " of " + std::to_string(status.sources) +
           (status.sources == 1 ? " container not streaming" : " containers not streaming");
}

void StreamStrip::show(kit::Context&, const StreamStatus& status) {
    if (status.version() != version_) {
        snapshot_ = status.snapshot();
        version_ = snapshot_.version;
        text_ = stream_strip_text(snapshot_);
        any_failed_ = any_failed(snapshot_);
    }
    shown = not_streaming(snapshot_) > 0;
    if (!shown) return;
    ImGui::PushID("stream_strip");
    const bool single = not_streaming(snapshot_) == 1 && snapshot_.sources <= 1;
    if (any_failed_) ImGui::PushStyleColor(ImGuiCol_Text, warning_color());
    if (single) {
        ImGui::TextUnformatted(text_.c_str());
    } else {
        ImGui::SetNextItemOpen(expanded, ImGuiCond_Always);
        expanded = ImGui::TreeNodeEx("##sources", ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s", text_.c_str());
    }
    if (any_failed_) ImGui::PopStyleColor();
    if (!single && expanded) {
        // At most a few rows tall: the lines stay in view below it.
        constexpr int kRows = 8;
        const size_t total = snapshot_.failures.size() + snapshot_.asking.size();
        const int rows = int(std::min<size_t>(total, kRows));
        const float height = float(rows) * ImGui::GetTextLineHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y;
        if (ImGui::BeginChild("rows", ImVec2(0.0f, height), true)) {
            ImGuiListClipper clipper;
            clipper.Begin(int(total));
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    if (size_t(i) >= snapshot_.failures.size()) {
                        ImGui::TextUnformatted(
                            asking_line(snapshot_.asking[size_t(i) - snapshot_.failures.size()]).c_str());
                        continue;
                    }
                    const auto& f = snapshot_.failures[size_t(i)];
                    const std::string line = f.finished ? f.source + ": completed" : notice_line(f);
                    if (f.waiting) ImGui::TextUnformatted(line.c_str());
                    else ImGui::TextColored(warning_color(), "%s", line.c_str());
                }
        }
        ImGui::EndChild();
    }
    ImGui::PopID();
}

}  // namespace trelvan::logview::components
