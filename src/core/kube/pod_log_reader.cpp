#include "core/kube/pod_log_reader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"
#include "core/kube/kube_requests.hpp"

namespace trelvan::pod_log_reader {
namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("trelvan::kube_svc"); }

// The last line a follower delivered, to resume after it when it reattaches.
struct LastLine {
    std::string text;
    std::chrono::steady_clock::time_point delivered;
};

// Whole seconds of history that still hold the last delivered line, plus one. The time since delivery
// also counts, so a server clock ahead of ours cannot make the window too short.
int64_t resume_since_seconds(const LastLine& last) {
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - last.delivered)
                       .count() + 1;
    if (const auto ts = line_timestamp(last.text)) {
        if (const auto now = now_utc().timestamp_nanos(); now && *now > *ts)
            secs = std::max<int64_t>(secs, (*now - *ts) / 1'000'000'000 + 1);
    }
    return std::max<int64_t>(secs, 1);
}

}  // namespace

std::optional<int64_t> line_timestamp(std::string_view line) {
    const auto dt = DateTime::parse_rfc3339(line.substr(0, line.find(' ')));
    if (!dt) return std::nullopt;
    return dt->timestamp_nanos();
}

std::string log_path(const std::string& namespace_, const std::string& pod, const std::string& container,
                     bool previous, int64_t since_seconds) {
    using kube_requests::url_encode;
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/log?container={}&follow=true",
                                   url_encode(namespace_), url_encode(pod), url_encode(container));
    if (previous) path += "&previous=true";
    else path += fmt::format("&sinceSeconds={}", since_seconds);
    if (previous) path += fmt::format("&tailLines={}", kPreviousTailLines);
    path += "&timestamps=true";
    return path;
}

void run_follower(FollowerParams p) {
    const auto source = std::make_shared<const LineSource>(LineSource{p.pod, p.container});
    uint64_t backoff_ms = kBackoffStartMs;
    bool first = true;
    std::optional<LastLine> last;
    const std::function<void()> on_open = [&] {
        log()->info("Starting stream for pod/container: {}/{}", p.pod, p.container);
    };

    for (;;) {
        const int64_t since = first || !last ? p.since_seconds : resume_since_seconds(*last);
        // Lines up to the last one delivered before a reattach were sent already.
        bool skipping = !first && last.has_value();
        const std::optional<int64_t> last_ts = skipping ? line_timestamp(last->text) : std::nullopt;
        bool worker_gone = false;

        const std::function<bool(std::string&&)> on_line = [&](std::string&& text) {
            if (p.stop.raised()) return false;
            utf8::make_valid(text);
            if (skipping) {
                if (text == last->text) {
                    skipping = false;
                    return true;
                }
                const auto ts = line_timestamp(text);
                if (ts && last_ts && *ts <= *last_ts) return true;
                skipping = false;
            }
            backoff_ms = kBackoffStartMs;
            if (!last) last.emplace();
            last->text.assign(text);
            last->delivered = std::chrono::steady_clock::now();
            if (auto sent = p.sender.send(WorkerMsg{worker_msg::LogLine{RawLogLine{source, std::move(text)}}});
                !sent) {
                log()->error("Could not send data: {}", sent.message());
                worker_gone = true;
                return false;
            }
            if (p.sender.len() > kQueueHighWater) {
                log()->trace("Queue is running full, waiting..");
                p.stop.wait_for(kQueuePause);
            }
            return true;
        };

        const std::string path = log_path(p.namespace_, p.pod, p.container, p.previous, since);
        const StreamResult r = p.client->stream_lines(path, &p.stop.signal(), on_open, on_line);
        switch (r.end) {
            case StreamEnd::RequestFailed:
                log()->error("Failed to load stream {}", r.error);
                p.stop.wait_for(kRetryPause);
                break;
            case StreamEnd::ReadFailed:
                log()->error("Failed to read log data: {}", r.error);
                p.stop.wait_for(std::chrono::milliseconds(backoff_ms));
                if (backoff_ms < kBackoffMaxMs) backoff_ms += kBackoffStepMs;
                break;
            case StreamEnd::Ended:
                // The previous instance's log is complete; a live one ended because the container stopped
                // or the server closed the stream.
                if (p.previous) *p.stopped->write() = true;
                else p.stop.wait_for(kRetryPause);
                break;
            case StreamEnd::Stopped:
            case StreamEnd::ConsumerEnded:
                break;
        }
        if (worker_gone) {
            log()->info("Closing stream for pod/container: {}/{}", p.pod, p.container);
            return;
        }
        if (p.stop.raised()) *p.stopped->write() = true;
        if (*p.stopped->read()) {
            log()->info("Closing stream for pod/container: {}/{}", p.pod, p.container);
            return;
        }

        long status = 0;
        auto pod = p.client->get_json(fmt::format("/api/v1/namespaces/{}/pods/{}", kube_requests::url_encode(p.namespace_),
                                                  kube_requests::url_encode(p.pod)),
                                      &status);
        const nlohmann::json* pod_status = nullptr;
        if (pod && pod->is_object()) {
            const auto it = pod->find("status");
            if (it != pod->end()) pod_status = &*it;
        }
        if (pod_state_from_phase(pod_status) == PodState::Pending) {
            log()->debug("Pod is in a pending state, waiting before trying to reattach..");
            p.stop.wait_for(kRetryPause);
        }
        first = false;
    }
}

void start(std::weak_ptr<Runtime> runtime, std::vector<PodData> pods, int64_t since_seconds, std::string context, bool previous,
           std::optional<ProxySettings> proxy, StopReceiver stop, WorkerSender sender, StoppedFlag stopped) {
    const auto rt = runtime.lock();
    if (!rt) return;
    rt->spawn_blocking([runtime, pods = std::move(pods), since_seconds, context = std::move(context), previous,
                            proxy = std::move(proxy), stop, sender = std::move(sender), stopped]() mutable {
        auto client = kube_svc::get_kube_client(context, proxy, std::nullopt);
        if (!client) {
            log()->error("Failed to create client for context '{}': {}", context, client.message());
            return;
        }
        const std::shared_ptr<const KubeClient> shared = *client;
        const auto rt = runtime.lock();
        if (!rt) return;
        for (const auto& pod : pods)
            for (const auto& container : pod.containers)
                rt->spawn_blocking([params = FollowerParams{shared, pod.namespace_, pod.name, container, stop,
                                                                sender, stopped, since_seconds, previous}]() mutable {
                    run_follower(std::move(params));
                });
    });
}

}  // namespace trelvan::pod_log_reader
