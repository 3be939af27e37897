#include "logview/components/stream_notice.hpp"

#include <algorithm>

#include <imgui.h>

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

}  // namespace

std::vector<std::string> stream_notice_lines(const StreamStatus::Snapshot& status, size_t max_sources) {
    std::vector<std::string> lines;
    if (status.failures.empty()) return lines;
    lines.emplace_back(status.failures.size() == 1 ? "\u26A0 This log could not be loaded"
                                                   : "\u26A0 Parts of this log could not be loaded");
    const size_t shown = std::min(status.failures.size(), max_sources);
    for (size_t i = 0; i < shown; ++i) {
        const auto& f = status.failures[i];
        lines.push_back(f.source + ": " + one_line(f.reason));
    }
    if (status.failures.size() > shown) lines.push_back("and " + std::to_string(status.failures.size() - shown) + " more");
    return lines;
}

bool shows_stream_notice(const StreamStatus::Snapshot& status) {
    return !status.failures.empty() && status.in_flight == 0;
}

void show_stream_notice(kit::Context&, const StreamStatus::Snapshot& status) {
    const std::vector<std::string> lines = stream_notice_lines(status);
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
        if (i == 0) {
            ImGui::TextColored(ImVec4(0.93f, 0.55f, 0.2f, 1.0f), "%s", lines[i].c_str());
        } else {
            ImGui::TextUnformatted(lines[i].c_str());
        }
        ImGui::PopTextWrapPos();
    }
}

}  // namespace trelvan::logview::components
