#pragma once

#include <functional>
#include <memory>

#include <filesystem>

#include "core/kube/kube_client.hpp"
#include "core/kube/kube_svc_types.hpp"
#include "core/kube/log_stream.hpp"
#include "core/kube/stream_loop.hpp"
#include "core/kube/version_check.hpp"
#include "core/logs/stream_status.hpp"
#include "core/logs/worker_msg.hpp"
#include "core/settings/saved_search.hpp"
#include "core/sync/async.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan {

// Owns the process's task runtime and starts the background requests, a log's worker and its readers.
class KubeSvc {
public:
    KubeSvc();
    explicit KubeSvc(unsigned runtime_workers);

    Runtime& runtime() { return *runtime_; }

    // Runs fn on the runtime and returns a one-shot promise of its result.
    template <class F>
    auto spawn_async(F fn) {
        return runtime_->spawn_async(std::move(fn));
    }

    // Starts the worker of a log on the runtime; returns at once.
    void create_log_stream(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc, WorkerReceiver receiver,
                           ChangeCallback on_change, bool is_k8s);
    // Starts the reader of a local file; returns at once.
    void get_file_log_stream(std::filesystem::path path, StopReceiver stop, WorkerSender sender,
                             SharedStreamStatus status = nullptr);
    // The namespaces of a context for the sidebar ("All" first).
    Promise<Result<std::vector<NamespaceData>>> get_namespaces(const std::string& context,
                                                               const std::optional<ProxySettings>& proxy);
    // The pods of the given namespaces.
    Promise<Result<std::vector<PodData>>> get_pods(const std::vector<NamespaceData>& namespaces,
                                                   const std::string& context,
                                                   const std::optional<ProxySettings>& proxy);
    // Starts the readers of a pod log: one follower per pod and container on the stream loop; returns at
    // once. Failed containers and requests in flight are reported to `status` (may be null).
    void get_k8s_log_stream(std::vector<PodData> pods, int64_t since_seconds, std::string context, bool previous,
                            std::optional<ProxySettings> proxy, StopReceiver stop, WorkerSender sender,
                            std::shared_ptr<RwLock<bool>> stopped, SharedStreamStatus status = nullptr);

    // Pod log transfers running now, over every stream loop.
    size_t stream_transfers() const;
    // Waits up to `d` until no pod log follower is left; true when none is.
    bool wait_streams_idle(std::chrono::milliseconds d) const;
    // Waits up to `d` until every reader and worker has ended (tests, shutdown); true when they have.
    bool wait_idle(std::chrono::milliseconds d);

    // A few loops share the pod log transfers: libcurl's cost of dropping one connection grows with the
    // connections of its multi handle to the same server.
    static constexpr size_t kStreamLoops = 4;

    // Fetches the maker's version file on the runtime. `callback` runs at most once, on a runtime thread, after
    // the promise holds the answer, and not when the request itself failed.
    Promise<Result<VersionInfo>> get_version(std::function<void()> callback);

    // Where the version check and the download links point; the build's site unless a test build says otherwise.
    const Site& site() const { return site_; }
    void set_site(Site site) { site_ = std::move(site); }

private:
    std::shared_ptr<Runtime> runtime_;
    std::vector<std::shared_ptr<StreamLoop>> streams_;
    Site site_ = Site::of_build();
};

}  // namespace trelvan
