#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/logs/log_data.hpp"
#include "core/logs/search_svc.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan {

using SharedLines = std::shared_ptr<RwLock<LogList>>;
using ChangeCallback = std::function<void()>;

}  // namespace trelvan

namespace trelvan::log_processor {

// The worker of one log: takes messages of up to 5000 lines per 1 ms tick, keeps the line lists and the search
// service up to date, calls `on_change` after each chunk, and ends on the close message.
void log_processor(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc, WorkerReceiver receiver,
                   ChangeCallback on_change, bool is_k8s);

inline constexpr size_t kChunkSize = 5000;

// Empties the log's lines and what was counted from them (facet counts, findings, per-minute counts) under one
// hold of the lines' lock, under which the worker also adds a run of lines with its counts: the run is cleared
// with its counts or comes in whole after the clear.
void clear_log_data(RwLock<LogList>& lines, const SharedSearchSvc& svc);

}  // namespace trelvan::log_processor
