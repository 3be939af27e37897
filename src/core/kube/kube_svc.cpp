/*
 * Implements KubeSvc, which owns one shared Runtime and kStreamLoops StreamLoops, all created in
 * the constructor. Blocking work such as the log worker and file readers goes to spawn_blocking.
 * Sidebar list requests run through spawn_async into kube_requests and come back as promises. Pod
 * log readers get both the runtime and the loops through pod_log_reader::start. The idle checks
 * split one deadline across the loops and then the runtime, so tests and shutdown can wait for the
 * whole service to go quiet.
 */
#include "core/kube/kube_svc.hpp"

#include "core/base/logging.hpp"
#include "core/kube/kube_requests.hpp"
#include "core/kube/pod_log_reader.hpp"
#include "core/logs/file_log_reader.hpp"
#include "core/logs/log_worker.hpp"

namespace trelvan {

KubeSvc::KubeSvc() : KubeSvc(0) {}
KubeSvc::KubeSvc(unsigned runtime_workers)
    : runtime_(std::make_shared<Runtime>(runtime_workers)) {
    // streams_ is filled only here; later members only read it.
    for (size_t i = 0; i < kStreamLoops; ++i) streams_.push_back(std::make_shared<StreamLoop>());
}

size_t KubeSvc::stream_transfers() const {
    size_t n = 0;
    // Adds up each loop's current count one loop after another, so the total can combine counts
    // read at slightly different moments.
    for (const auto& loop : streams_) n += loop->transfers();
    return n;
}

bool KubeSvc::wait_streams_idle(std::chrono::milliseconds d) const {
    // One absolute deadline covers all loops, and each wait gets only what is left: with d = 1000
    // ms the loops wait 1000 ms in total, not 4000 ms. A loop reached after the deadline gets 0
    // ms, because the max clamps negative values. The check stops at the first loop that is still
    // busy.
    const auto until = std::chrono::steady_clock::now() + d;
    for (const auto& loop : streams_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!loop->wait_idle(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

bool KubeSvc::wait_idle(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    // The streams are waited for first, then the runtime with what remains of the same deadline.
    // If the streams used all of it, the runtime is checked without waiting.
    if (!wait_streams_idle(d)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return runtime_->wait_idle(std::max(left, std::chrono::milliseconds(0)));
}

void KubeSvc::create_log_stream(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc,
                                WorkerReceiver receiver, ChangeCallback on_change, bool is_k8s) {
    // The receiver is moved into a shared_ptr so the [=] lambda copies only a pointer; the
    // receiver itself is moved out once, when the task runs.
    auto rx = std::make_shared<WorkerReceiver>(std::move(receiver));
    runtime_->spawn_blocking([=]() mutable {
        log_processor::log_processor(std::move(lines), std::move(filtered_lines), std::move(svc), std::move(*rx),
                                     std::move(on_change), is_k8s);
    });
}

void KubeSvc::get_file_log_stream(std::filesystem::path path, StopReceiver stop, WorkerSender sender,
                                  SharedStreamStatus status) {
    runtime_->spawn_blocking([path = std::move(path), stop, sender = std::move(sender), status = std::move(status)]() mutable {
        run_file_reader(path, std::move(stop), std::move(sender), std::move(status));
    });
}

Promise<Result<std::vector<NamespaceData>>> KubeSvc::get_namespaces(const std::string& context,
                                                                    const std::optional<ProxySettings>& proxy) {
    SPDLOG_LOGGER_INFO(logging::get("trelvan::kube_svc"), "Loading namespaces in context '{}'", context);
    // context and proxy are captured by value because the task can run after the caller's
    // references are gone.
    return spawn_async([context, proxy] { return kube_requests::load_namespaces(context, proxy); });
}

Promise<Result<std::vector<PodData>>> KubeSvc::get_pods(const std::vector<NamespaceData>& namespaces,
                                                        const std::string& context,
                                                        const std::optional<ProxySettings>& proxy) {
    std::string list;
    // Joins the names with ", " for the log line only; {"a", "b"} gives "a, b".
    for (size_t i = 0; i < namespaces.size(); ++i) list += (i ? ", " : "") + namespaces[i].namespace_;
    SPDLOG_LOGGER_INFO(logging::get("trelvan::kube_svc"), "Loading pods for namespaces '{}' in context '{}'", list,
                       context);
    return spawn_async(
        [namespaces, context, proxy] { return kube_requests::load_pods(namespaces, context, proxy); });
}

Promise<Result<VersionInfo>> KubeSvc::get_version(std::function<void()> callback) {
    // make returns the promise and its setter. The task keeps the setter, and the promise is
    // returned at once.
    auto [promise, setter] = Promise<Result<VersionInfo>>::make();
    // The pool outlives its tasks (its destructor joins them), so the task may ask it whether to give up.
    Runtime* rt = runtime_.get();
    runtime_->spawn([rt, site = site_, setter = setter, callback = std::move(callback)] {
        // The stop predicate lets the fetch give up once the runtime is shutting down.
        auto text = version_check::fetch_text(site.version_url(), site.ca_file, [rt] { return rt->stopping(); });
        if (!text) {
            // When the fetch fails, the error is set and notify_answer still runs, but the
            // callback is skipped.
            setter.set(make_error(text.message()));
            rt->notify_answer();
            return;
        }
        // The parse result is set whether or not parsing succeeded, and this happens before the
        // callback runs, so the callback always finds the answer in the promise.
        setter.set(version_check::parse(*text));
        rt->notify_answer();
        if (callback) callback();
    });
    return promise;
}

void KubeSvc::get_k8s_log_stream(std::vector<PodData> pods, int64_t since_seconds, std::string context, bool previous,
                                 std::optional<ProxySettings> proxy, StopReceiver stop, WorkerSender sender,
                                 std::shared_ptr<RwLock<bool>> stopped, SharedStreamStatus status) {
    pod_log_reader::start(runtime_, streams_, std::move(pods), since_seconds, std::move(context), previous,
                          std::move(proxy), std::move(stop), std::move(sender), std::move(stopped), std::move(status));
}

}  // namespace trelvan
