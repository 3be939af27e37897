#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logs/stream_status.hpp"
#include "kit/context.hpp"

namespace trelvan::logview::components {

// How many failed sources the notice lists before it sums up the rest.
inline constexpr size_t kNoticeSources = 5;

// The lines of the notice a log without lines shows for its failed or waiting sources: its heading, one line per
// source ("{source}: {reason}", the reason on one line; then the sources not answered yet) up to `max_sources`,
// then "and N more".
std::vector<std::string> stream_notice_lines(const StreamStatus::Snapshot& status,
                                             size_t max_sources = kNoticeSources);

// Whether a log without lines shows the notice (a source failed or waits: known reasons show at once, beside the
// sources still asked) rather than the spinner.
bool shows_stream_notice(const StreamStatus::Snapshot& status);

// Draws the notice centred in the space left in the current region, `after` below its lines.
void show_stream_notice(kit::Context& ctx, const StreamStatus::Snapshot& status,
                        const std::vector<std::string>& after = {});
// Draws lines so, the first in the warning colour when `failed`.
void show_notice_lines(const std::vector<std::string>& lines, bool failed);

// The strip's one line: "3 of 4 containers not streaming", or for a single source its own notice line. Sources
// that ended normally do not count; sources not answered yet do.
std::string stream_strip_text(const StreamStatus::Snapshot& status);

// The strip above a log's lines while any of its sources fails or waits: one line, which opens into one row per
// source with its reason. It copies the status only when it changed, so a frame costs one load while nothing does.
class StreamStrip {
public:
    void show(kit::Context& ctx, const StreamStatus& status);

    bool expanded = false;
    // Whether the last frame drew the strip.
    bool shown = false;

private:
    struct Row {
        std::string text;
        bool warning = false;
    };
    void show_rows(kit::Context& ctx);
    // The rows' tops (and the end) when each is wrapped at `width`.
    void lay_out(float width);

    uint64_t version_ = ~uint64_t(0);
    StreamStatus::Snapshot snapshot_;
    std::string text_;
    bool any_failed_ = false;
    std::vector<Row> rows_;
    std::vector<float> tops_;
    float laid_width_ = -1.0f;
    float laid_line_ = 0.0f;
};

}  // namespace trelvan::logview::components
