#pragma once

#include "core/log_stream.hpp"

namespace trelvan::log_processor {

// The worker of one log: takes up to 5000 messages per 1 ms tick, keeps the line lists and the search
// service up to date, calls `on_change` after each chunk, and ends on the close message.
void log_processor(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc, WorkerReceiver receiver,
                   ChangeCallback on_change, bool is_k8s);

inline constexpr size_t kChunkSize = 5000;

}  // namespace trelvan::log_processor
