#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/util.hpp"
#include "core/logs/log_data.hpp"
#include "core/settings/log_column.hpp"
#include "kit/context.hpp"

namespace trelvan::logview {

// The window "Log Details" of one tab: the chosen line and the ones after it as plain text, optionally with pod,
// container and timestamp, growing by 100 lines whenever its end is scrolled into view.
class DetailLogView {
public:
    static constexpr uint32_t kRowStep = 100;

    explicit DetailLogView(LogType log_type);

    // Rebuilds `text` from `selected` on, at most `rows` lines of `lines`; nothing while no line is chosen.
    // The caller holds the list's read lock.
    void set_detail_log_data(const LogList& lines);

    // Opens the window at `row` of the shown list with 100 lines, scrolled to its top.
    void open_at(kit::Context& ctx, uint64_t row, const LogList& shown);

    // The window, while a text exists; Escape hides it. The caller holds the shown list's read lock.
    void show_window(kit::Context& ctx, const LogList& shown);

    // The window's content for a shown list of `shown_size` lines; true when the text must be rebuilt.
    bool show(kit::Context& ctx, uint64_t shown_size);

    std::optional<uint64_t> selected;
    std::optional<std::string> text;
    // The window's identity in the toolkit, so each tab has a window of its own.
    std::string id;
    std::optional<app::util::WndPlacement> position;
    uint32_t rows = kRowStep;
    bool reset_scroll = false;
    bool open = false;
    bool show_pod = false;
    bool show_container = false;
    bool show_timestamp = false;
    LogType log_type;

private:
    // A rebuilt text gets a new edit widget: the toolkit keeps its own copy of the text while an edit is active.
    uint64_t generation_ = 0;
    uint64_t measured_generation_ = UINT64_MAX;
    ImVec2 text_size_{0, 0};
};

}  // namespace trelvan::logview
