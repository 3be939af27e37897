#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kube/kube_client.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/kube/stream_loop.hpp"
#include "core/logs/stream_status.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/async.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan::pod_log_reader {

using StoppedFlag = std::shared_ptr<RwLock<bool>>;

// Above this many queued messages a follower pauses, leaving room for other containers and the UI. It
// looks again every kQueueRecheck and goes on as soon as the worker has made room, so a tab whose
// containers write faster than a full queue every kQueuePause keeps up instead of falling behind for good;
// while the queue stays full it says so every kQueuePause.
inline constexpr size_t kQueueHighWater = 20000;
inline constexpr std::chrono::milliseconds kQueuePause{200};
inline constexpr std::chrono::milliseconds kQueueRecheck{10};
inline constexpr std::chrono::milliseconds kRetryPause{2000};
inline constexpr uint64_t kBackoffStartMs = 100;
inline constexpr uint64_t kBackoffStepMs = 100;
inline constexpr uint64_t kBackoffMaxMs = 2000;
inline constexpr int kPreviousTailLines = 50000;

// The pod read before a reattach, and the wait for a log request's reply headers, have the list requests'
// limit; once the headers came, a quiet stream stays open.
inline constexpr std::chrono::milliseconds kPodReadLimit{10000};
inline constexpr std::chrono::milliseconds kHeaderLimit{10000};
// A container that ends or fails with the same answer again is asked less and less often, down to this.
inline constexpr std::chrono::milliseconds kRetryPauseMax{60000};
// After an outage, the followers of that server ask again spread over this long.
inline constexpr std::chrono::milliseconds kRecoverySpread{1000};
// A stream that stays open this long takes its source off the tab's notice, even before a line came.
inline constexpr std::chrono::milliseconds kQuietOpen{2000};

// What one follower reads and where its lines go.
struct FollowerParams {
    std::shared_ptr<const KubeClient> client;
    std::string namespace_;
    std::string pod;
    std::string container;
    StopReceiver stop;
    WorkerSender sender;
    StoppedFlag stopped;
    int64_t since_seconds = 0;
    bool previous = false;
    SharedStreamStatus status;  // may be null
};

// The log request of one container; `since_seconds` is ignored in load-previous mode.
std::string log_path(const std::string& namespace_, const std::string& pod, const std::string& container,
                     bool previous, int64_t since_seconds);

// A follower of one container's log for the stream loop: it streams, reattaches after a break (resuming after
// the last line it delivered), backs off, and ends on the stop signal or the stopped flag.
std::unique_ptr<StreamTask> make_follower(FollowerParams params);

// Builds the client on the runtime's pool, then hands one follower per pod and container (init containers
// first) to the loops in turn. Returns at once; a client that cannot be built is reported to `status`.
void start(std::weak_ptr<Runtime> runtime, std::vector<std::shared_ptr<StreamLoop>> loops, std::vector<PodData> pods,
           int64_t since_seconds, std::string context, bool previous, std::optional<ProxySettings> proxy,
           StopReceiver stop, WorkerSender sender, StoppedFlag stopped, SharedStreamStatus status);

// Nanoseconds since the epoch of the RFC 3339 timestamp that starts a line, up to the first space.
std::optional<int64_t> line_timestamp(std::string_view line);

}  // namespace trelvan::pod_log_reader
