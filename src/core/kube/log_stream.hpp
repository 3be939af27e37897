#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/logs/log_data.hpp"
#include "core/logs/log_worker.hpp"
#include "core/logs/search_svc.hpp"
#include "core/logs/stream_status.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/async.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan {

class KubeSvc;

using StoppedFlag = std::shared_ptr<RwLock<bool>>;

// The handle of one open log. Dropping it stops the log: the readers see the stop signal, the worker
// handles what is queued and ends on the close message.
class LogStreamData {
public:
    LogStreamData(StopSignal stop_sender, StoppedFlag stopped, SharedLines lines, SharedLines filtered_lines,
                  SharedSearchSvc search_svc, SharedStreamStatus status);
    ~LogStreamData();
    LogStreamData(const LogStreamData&) = delete;
    LogStreamData& operator=(const LogStreamData&) = delete;

    StopSignal stop_sender;
    StoppedFlag stopped;
    SharedLines lines;
    SharedLines filtered_lines;
    SharedSearchSvc search_svc;
    // What the readers report of their sources: failures with their reasons, requests in flight.
    SharedStreamStatus status;
};

// What the readers of a new log get from the opening sequence.
struct LogStreamParts {
    StopSignal stop;
    StoppedFlag stopped;
    WorkerSender sender;
    SharedStreamStatus status;
};

// Opens a log: channel, lists, search service with the first searches, the worker on the runtime of
// `kube`, then `start_readers` with the stop signal, the stopped flag, a sender and the status its readers report
// to (which repaints through `on_change`). `is_k8s` tells a
// pod log (facets "Pod" and "Container" counted from the start) from a file log.
std::unique_ptr<LogStreamData> open_log_stream(KubeSvc& kube, std::vector<SearchPtr> first_searches,
                                               ChangeCallback on_change, bool is_k8s,
                                               const std::function<void(const LogStreamParts&)>& start_readers);

// Opens a file log and starts its reader.
std::unique_ptr<LogStreamData> open_file_log_stream(KubeSvc& kube, std::vector<SearchPtr> first_searches,
                                                    ChangeCallback on_change, std::filesystem::path path);

}  // namespace trelvan
