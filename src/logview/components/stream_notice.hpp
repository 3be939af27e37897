#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/logs/stream_status.hpp"
#include "kit/context.hpp"

namespace trelvan::logview::components {

// How many failed sources the notice lists before it sums up the rest.
inline constexpr size_t kNoticeSources = 5;

// The lines of the notice a log without lines shows for its failed sources: its heading, one line per source
// ("{source}: {reason}", the reason on one line) up to `max_sources`, then "and N more".
std::vector<std::string> stream_notice_lines(const StreamStatus::Snapshot& status,
                                             size_t max_sources = kNoticeSources);

// Whether a log without lines shows the notice (sources failed and no request is on its way) rather than the
// spinner.
bool shows_stream_notice(const StreamStatus::Snapshot& status);

// Draws the notice centred in the space left in the current region.
void show_stream_notice(kit::Context& ctx, const StreamStatus::Snapshot& status);

}  // namespace trelvan::logview::components
