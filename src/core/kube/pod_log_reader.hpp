#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/kube/kube_client.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/sync/async.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan::pod_log_reader {

using StoppedFlag = std::shared_ptr<RwLock<bool>>;

// Above this many queued messages a follower pauses after each line, leaving room for other containers
// and the UI.
inline constexpr size_t kQueueHighWater = 20000;
inline constexpr std::chrono::milliseconds kQueuePause{200};
inline constexpr std::chrono::milliseconds kRetryPause{2000};
inline constexpr uint64_t kBackoffStartMs = 100;
inline constexpr uint64_t kBackoffStepMs = 100;
inline constexpr uint64_t kBackoffMaxMs = 2000;
inline constexpr int kPreviousTailLines = 50000;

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
};

// The log request of one container; `since_seconds` is ignored in load-previous mode.
std::string log_path(const std::string& namespace_, const std::string& pod, const std::string& container,
                     bool previous, int64_t since_seconds);

// Follows one container's log until the stop signal or the stopped flag ends it (blocking).
void run_follower(FollowerParams params);

// Builds the client, then starts one follower per pod and container (init containers first).
void start(std::weak_ptr<Runtime> runtime, std::vector<PodData> pods, int64_t since_seconds, std::string context, bool previous,
           std::optional<ProxySettings> proxy, StopReceiver stop, WorkerSender sender, StoppedFlag stopped);

// Nanoseconds since the epoch of the RFC 3339 timestamp that starts a line, up to the first space.
std::optional<int64_t> line_timestamp(std::string_view line);

}  // namespace trelvan::pod_log_reader
