#include "core/kube/pod_log_reader.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/base/utf8.hpp"
#include "core/base/util.hpp"
#include "core/kube/kube_requests.hpp"
#include "core/logs/log_data.hpp"
#include "core/logs/record_slabs.hpp"

namespace trelvan::pod_log_reader {
namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("trelvan::kube_svc"); }

using Clock = StreamTask::Clock;

constexpr size_t kBatchLines = 512;
constexpr size_t kBatchBytes = size_t(256) << 10;

// The last line a follower delivered, to resume after it when it reattaches.
struct LastLine {
    std::string text;
    Clock::time_point delivered;
};

// Whole seconds of history that still hold the last delivered line, plus one. The time since delivery
// also counts, so a server clock ahead of ours cannot make the window too short.
int64_t resume_since_seconds(const LastLine& last) {
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last.delivered).count() + 1;
    if (const auto ts = line_timestamp(last.text)) {
        if (const auto now = now_utc().timestamp_nanos(); now && *now > *ts)
            secs = std::max<int64_t>(secs, (*now - *ts) / 1'000'000'000 + 1);
    }
    return std::max<int64_t>(secs, 1);
}

// One container's follower as a state machine of the stream loop: stream, (after an end) wait, read the pod,
// (when it is pending) wait, stream again.
class Follower final : public StreamTask {
public:
    explicit Follower(FollowerParams params)
        : p_(std::move(params)),
          source_(line_source(p_.pod, p_.container)),
          name_(p_.pod + "/" + p_.container) {
        wake_at = Clock::now();
    }

    void tick(StreamLoop& loop, Clock::time_point now) override {
        if (p_.stop.raised()) {
            *p_.stopped->write() = true;
            end(loop);
            return;
        }
        if (transfer_) {
            if (!reading_pod_ && !transfer_->replied()) {
                if (now < header_deadline_) return;
                // The limit counts from the request's sending: a busy server's slow handshakes are no failure.
                curl_off_t sent_after_us = 0;
                curl_easy_getinfo(static_cast<CURL*>(transfer_->easy()), CURLINFO_PRETRANSFER_TIME_T, &sent_after_us);
                const auto sent = attached_at_ + std::chrono::microseconds(sent_after_us);
                if (sent_after_us <= 0 || now < sent + kHeaderLimit) {
                    header_deadline_ = sent_after_us <= 0 ? now + kHeaderLimit : sent + kHeaderLimit;
                    wake_at = header_deadline_;
                    return;
                }
                loop.detach(transfer_->easy());
                transfer_.reset();
                stream_failed(fmt::format("no answer from the API server within {} s",
                                          std::chrono::duration_cast<std::chrono::seconds>(kHeaderLimit).count()),
                              now);
                return;
            }
            if (clear_at_ && *clear_at_ <= now) clear_report();
            if (paused_ && wake_at <= now) {
                flush();
                if (room()) {
                    paused_ = false;
                    if (limit_reported_) clear_report();
                    wake_at = clear_at_.value_or(Clock::time_point::max());
                    loop.resume(transfer_->easy());
                } else {
                    note_limit();
                    if (now - paused_since_ >= kQueuePause) {
                        SPDLOG_LOGGER_TRACE(log(), "Queue is running full, waiting..");
                        paused_since_ = now;
                    }
                    wake_at = now + kQueueRecheck;
                }
            } else if (!paused_) {
                wake_at = clear_at_.value_or(Clock::time_point::max());
            }
            return;
        }
        if (retrying_ && p_.client->recoveries() != recoveries_at_ask_) {
            // The server answers again after an outage: no need to wait out the back-off. The followers of
            // that server ask within a second, each at its own offset, not all in the same instant; one whose
            // request fails the same way again still waits longer the next time.
            retrying_ = false;
            wake_at = std::min(wake_at, now + recovery_offset());
        }
        if (wake_at > now) return;  // woken for another log's stop
        flush();
        if (*p_.stopped->read() || worker_gone_) {
            end(loop);
            return;
        }
        if (next_ == Next::PodRead) read_pod(loop);
        else open_stream(loop);
    }

    void transfer_done(StreamLoop& loop, void*, int result) override {
        auto transfer = std::move(transfer_);
        answered();
        clear_at_.reset();
        const StreamResult r = transfer->finish(result);
        transfer.reset();
        const auto now = Clock::now();
        paused_ = false;
        if (reading_pod_) {
            reading_pod_ = false;
            pod_read_done(r, now);
            return;
        }
        flush();
        wake_at = now;
        next_ = Next::PodRead;
        switch (r.end) {
            case StreamEnd::RequestFailed:
                stream_failed(r.error, now);
                break;
            case StreamEnd::ReadFailed:
                SPDLOG_LOGGER_ERROR(log(), "Failed to read log data: {}", r.error);
                wake_at = now + std::chrono::milliseconds(backoff_ms_);
                if (backoff_ms_ < kBackoffMaxMs) backoff_ms_ += kBackoffStepMs;
                break;
            case StreamEnd::Ended:
                // The previous instance's log is complete; a live one ended because the container stopped
                // or the server closed the stream. Without a line so far, the pod read says why.
                if (p_.previous) {
                    if (!last_) report_finished("ended; no lines");
                    *p_.stopped->write() = true;
                } else {
                    answer("ended");
                    ended_empty_ = !last_;
                    pause_after_read_ = retry_pause_;
                }
                break;
            case StreamEnd::Stopped:
            case StreamEnd::ConsumerEnded:
                break;
        }
        if (worker_gone_) end(loop);
    }

private:
    enum class Next { Stream, PodRead };

    // Where in the second after a recovery this source asks again.
    std::chrono::milliseconds recovery_offset() const {
        return std::chrono::milliseconds(std::hash<std::string>{}(name_) % uint64_t(kRecoverySpread.count()));
    }

    bool room() const {
        return backlog_.empty() && p_.sender.len() <= kQueueHighWater && !record_slabs::over_limit();
    }

    // The one place lines leave a follower for the log's worker.
    void flush() {
        if (backlog_.empty() || worker_gone_) return;
        if (auto sent = p_.sender.try_send_some(backlog_); !sent) {
            SPDLOG_LOGGER_ERROR(log(), "Could not send data: {}", sent.message());
            worker_gone_ = true;
            backlog_.clear();
        }
    }

    bool on_line(std::string&& text, bool cut) {
        if (p_.stop.raised() || worker_gone_) return false;
        utf8::make_valid(text);
        if (skipping_) {
            if (text == last_->text) {
                skipping_ = false;
                return true;
            }
            const auto ts = line_timestamp(text);
            if (ts && last_ts_ && *ts <= *last_ts_) return true;
            skipping_ = false;
        }
        backoff_ms_ = kBackoffStartMs;
        last_answer_.clear();
        append_to_backlog(text, cut);
        took_lines_ = true;
        return true;
    }

    // The last line delivered, kept for a reattach: noted once a chunk's lines are in, not for every line.
    void note_last_line() {
        if (!took_lines_) return;
        took_lines_ = false;
        const auto* open = backlog_.empty() ? nullptr : std::get_if<worker_msg::LogLines>(&backlog_.back());
        if (!open || open->batch.empty()) return;
        if (!last_) last_.emplace();
        last_->text.assign(open->batch.line(open->batch.size() - 1));
        last_->delivered = Clock::now();
    }

    // Lines go to the worker packed in batches of this source: one allocation and one channel lock per
    // batch. A batch still takes one place of the channel per line. A cut line goes in a batch of its own,
    // which says so; a huge one takes its buffer along.
    void append_to_backlog(std::string& text, bool cut) {
        worker_msg::LogLines* open = backlog_.empty() ? nullptr : std::get_if<worker_msg::LogLines>(&backlog_.back());
        if (cut || text.size() >= kBatchBytes) {
            if (!open || !open->batch.empty())
                open = &std::get<worker_msg::LogLines>(backlog_.emplace_back(worker_msg::LogLines{}));
            open->batch.source = source_;
            const auto size = uint32_t(text.size());
            open->batch.text = std::move(text);
            open->batch.ends.push_back(size);
            open->batch.cut = cut;
            return;
        }
        if (!open || open->batch.cut || open->batch.size() >= kBatchLines || open->batch.text.size() >= kBatchBytes) {
            open = &std::get<worker_msg::LogLines>(backlog_.emplace_back(worker_msg::LogLines{}));
            open->batch.source = source_;
            // Sized as the last batch was: a batch growing line by line would copy its text a dozen times.
            open->batch.text.reserve(last_batch_bytes_);
            open->batch.ends.reserve(last_batch_lines_);
        }
        open->batch.append(text);
    }

    void note_batch_size() {
        const auto* open = backlog_.empty() ? nullptr : std::get_if<worker_msg::LogLines>(&backlog_.back());
        if (!open || open->batch.empty()) return;
        last_batch_bytes_ = std::min(kBatchBytes, open->batch.text.size() + open->batch.text.size() / 8);
        last_batch_lines_ = std::min(kBatchLines, open->batch.size() + open->batch.size() / 8);
    }

    // Above the high-water mark the transfer rests, leaving room for other containers and the UI.
    void hold() {
        if (paused_ || room()) return;
        SPDLOG_LOGGER_TRACE(log(), "Queue is running full, waiting..");
        paused_ = true;
        paused_since_ = Clock::now();
        wake_at = paused_since_ + kQueueRecheck;
        note_limit();
        loop_->reschedule(*this);
    }

    // Past the memory limit of all logs' records the transfer stays paused, and the source says why.
    void note_limit() {
        if (limit_reported_ || !record_slabs::over_limit()) return;
        SPDLOG_LOGGER_WARN(log(), "Reading stopped at the memory limit of the logs");
        report(record_slabs::over_limit_reason(), false);
        limit_reported_ = true;
    }

    bool may_receive() {
        hold();
        return !paused_;
    }

    void after_chunk() {
        if (took_lines_) clear_report();
        note_last_line();
        note_batch_size();
        flush();
        hold();
    }

    void open_stream(StreamLoop& loop) {
        loop_ = &loop;
        const int64_t since = first_ || !last_ ? p_.since_seconds : resume_since_seconds(*last_);
        // Lines up to the last one delivered before a reattach were sent already.
        skipping_ = !first_ && last_.has_value();
        last_ts_ = skipping_ ? line_timestamp(last_->text) : std::nullopt;
        KubeClient::Handlers handlers{
            [this] { opened(); },
            [this](std::string&& text, bool cut) { return on_line(std::move(text), cut); },
            [this] { return may_receive(); },
            [this] { after_chunk(); },
        };
        auto transfer = p_.client->prepare(log_path(p_.namespace_, p_.pod, p_.container, p_.previous, since),
                                           std::move(handlers), nullptr, std::nullopt);
        if (!transfer) {
            stream_failed(transfer.message(), Clock::now());
            return;
        }
        transfer_ = std::move(*transfer);
        recoveries_at_ask_ = p_.client->recoveries();
        attached_at_ = Clock::now();
        header_deadline_ = attached_at_ + kHeaderLimit;
        wake_at = header_deadline_;
        // Only the first answer keeps the tab loading: a source already shown stays shown while it is asked again.
        if (p_.status && !answered_) {
            p_.status->begin_request(name_);
            in_flight_ = true;
        }
        loop.attach(*this, transfer_->easy());
    }

    void opened() {
        if (repeating_) SPDLOG_LOGGER_DEBUG(log(), "Starting stream for pod/container: {}/{}", p_.pod, p_.container);
        else
            SPDLOG_LOGGER_INFO(log(), "Starting stream for pod/container: {}/{}", p_.pod, p_.container);
        answered();
        retrying_ = false;
        // A stream that ends at once must not take its source off the notice and put it back.
        wake_at = Clock::time_point::max();
        if (reported_) {
            clear_at_ = Clock::now() + kQuietOpen;
            wake_at = *clear_at_;
        }
        loop_->reschedule(*this);
    }

    // The first answer of this source (a reply, a failure) came.
    void answered() {
        answered_ = true;
        if (in_flight_) {
            in_flight_ = false;
            if (p_.status) p_.status->end_request(name_);
        }
    }

    // Notes how a request ended: the same answer as the last one doubles the pause before the next.
    void answer(const std::string& what) {
        repeating_ = what == last_answer_;
        retry_pause_ = repeating_ ? std::min(retry_pause_ * 2, kRetryPauseMax) : kRetryPause;
        last_answer_ = what;
    }

    void stream_failed(const std::string& error, Clock::time_point now) {
        answered();
        answer(error);
        if (repeating_) SPDLOG_LOGGER_DEBUG(log(), "Failed to load stream {}", error);
        else
            SPDLOG_LOGGER_ERROR(log(), "Failed to load stream {}", error);
        report(error, false);
        retrying_ = true;
        wake_at = now + retry_pause_;
        next_ = Next::PodRead;
    }

    void report(std::string reason, bool waiting) {
        if (!p_.status) return;
        if (waiting) p_.status->set_waiting(name_, std::move(reason));
        else p_.status->set_failure(name_, std::move(reason));
        reported_ = true;
        clear_at_.reset();
    }

    void report_finished(std::string reason) {
        if (!p_.status) return;
        p_.status->set_finished(name_, std::move(reason));
        reported_ = true;
        clear_at_.reset();
    }

    void clear_report() {
        clear_at_.reset();
        limit_reported_ = false;
        if (!reported_) return;
        reported_ = false;
        p_.status->clear_failure(name_);
    }

    void read_pod(StreamLoop& loop) {
        pod_body_.clear();
        auto transfer = p_.client->prepare(fmt::format("/api/v1/namespaces/{}/pods/{}",
                                                       kube_requests::url_encode(p_.namespace_),
                                                       kube_requests::url_encode(p_.pod)),
                                           {}, &pod_body_, kPodReadLimit);
        if (!transfer) {
            pod_read_done(StreamResult{StreamEnd::RequestFailed, 0, transfer.message()}, Clock::now());
            return;
        }
        transfer_ = std::move(*transfer);
        reading_pod_ = true;
        wake_at = Clock::time_point::max();
        loop.attach(*this, transfer_->easy());
    }

    void pod_read_done(const StreamResult& r, Clock::time_point now) {
        first_ = false;
        next_ = Next::Stream;
        const auto pause = std::exchange(pause_after_read_, std::chrono::milliseconds(0));
        wake_at = now + pause;
        const bool ended_empty = std::exchange(ended_empty_, false);
        nlohmann::json pod;
        if (r.end != StreamEnd::Ended) {
            SPDLOG_LOGGER_DEBUG(log(), "Could not read pod {}/{} before reattaching: {}", p_.namespace_, p_.pod,
                                r.error);
        } else {
            pod = nlohmann::json::parse(pod_body_, nullptr, false);
        }
        const auto status = pod.is_object() ? pod.find("status") : pod.end();
        const PodState state = pod_state_from_phase(status == pod.end() ? nullptr : &*status);
        // A pod the server has not given a phase yet is as far from running as a pending one.
        const bool unknown = pod.is_object() && state == PodState::Undefined;
        if (state == PodState::Pending || unknown) {
            SPDLOG_LOGGER_DEBUG(log(), "Pod is in a pending state, waiting before trying to reattach..");
            wake_at = now + std::max(pause, std::chrono::milliseconds(kRetryPause));
        }
        if (!ended_empty) return;
        if (state == PodState::Pending)
            report("Pending: " + pod_pending_reason(pod), true);
        else if (unknown)
            report(unknown_state_reason(pod), true);
        else
            report_finished("ended; no lines in the last " + window_text());
    }

    static std::string unknown_state_reason(const nlohmann::json& pod) {
        const auto spec = pod.find("spec");
        const nlohmann::json* node = nullptr;
        if (spec != pod.end() && spec->is_object())
            if (const auto it = spec->find("nodeName"); it != spec->end()) node = &*it;
        const bool on_node = node && node->is_string() && !node->get<std::string>().empty();
        return on_node ? "no status yet" : "no status yet, no node assigned";
    }

    std::string window_text() const {
        std::string text = util::format_duration(p_.since_seconds);
        return text.empty() ? fmt::format("{}s", std::max<int64_t>(p_.since_seconds, 0)) : text;
    }

    void end(StreamLoop& loop) {
        if (transfer_) {
            loop.detach(transfer_->easy());
            transfer_.reset();
        }
        if (in_flight_ && p_.status) p_.status->end_request(name_);
        in_flight_ = false;
        backlog_.clear();
        SPDLOG_LOGGER_INFO(log(), "Closing stream for pod/container: {}/{}", p_.pod, p_.container);
        finished = true;
        wake_at = Clock::time_point::max();
    }

    FollowerParams p_;
    LineSourcePtr source_;
    std::string name_;  // "pod/container", as its failures are shown
    StreamLoop* loop_ = nullptr;
    std::unique_ptr<KubeTransfer> transfer_;
    std::string pod_body_;
    std::vector<WorkerMsg> backlog_;  // lines taken from the transfer that the channel had no room for yet
    std::optional<LastLine> last_;
    std::optional<int64_t> last_ts_;
    uint64_t backoff_ms_ = kBackoffStartMs;
    Next next_ = Next::Stream;
    bool first_ = true;
    bool skipping_ = false;
    bool paused_ = false;
    Clock::time_point paused_since_;  // when the transfer last paused or said the queue was still full
    bool reading_pod_ = false;
    bool in_flight_ = false;
    bool answered_ = false;  // a first answer came: later requests no longer keep the tab loading
    bool reported_ = false;  // this source is on the status (failed or waiting)
    bool limit_reported_ = false;  // ... because the records of all logs are at their limit
    std::optional<Clock::time_point> clear_at_;  // an open stream takes its source off the status then
    Clock::time_point attached_at_;
    Clock::time_point header_deadline_;
    std::chrono::milliseconds retry_pause_ = kRetryPause;
    std::chrono::milliseconds pause_after_read_{0};  // after a clean end the pod is read at once, then this
    std::string last_answer_;  // how the last request ended, until a line comes
    bool repeating_ = false;   // the last request ended as the one before it
    bool ended_empty_ = false;
    bool retrying_ = false;           // the last stream request failed: a recovery of the server ends the wait
    uint64_t recoveries_at_ask_ = 0;  // the server's recoveries when that request was sent
    bool worker_gone_ = false;
    bool took_lines_ = false;  // lines came since the last one was noted
    size_t last_batch_bytes_ = 0;
    size_t last_batch_lines_ = 0;
};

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

std::unique_ptr<StreamTask> make_follower(FollowerParams params) { return std::make_unique<Follower>(std::move(params)); }

void start(std::weak_ptr<Runtime> runtime, std::vector<std::shared_ptr<StreamLoop>> loops, std::vector<PodData> pods,
           int64_t since_seconds, std::string context, bool previous, std::optional<ProxySettings> proxy,
           StopReceiver stop, WorkerSender sender, StoppedFlag stopped, SharedStreamStatus status) {
    const auto rt = runtime.lock();
    if (!rt) return;
    if (status) {
        size_t containers = 0;
        for (const auto& pod : pods) containers += pod.containers.size();
        status->add_sources(containers);
    }
    // A raised stop gives every follower a tick, which ends the ones of this log.
    if (loops.empty()) return;
    std::vector<std::weak_ptr<StreamLoop>> weak(loops.begin(), loops.end());
    stop.signal().on_raise([weak] {
        for (const auto& w : weak)
            if (auto l = w.lock()) l->wake();
    });
    auto starting = std::make_shared<StreamLoop::Starting>(loops.front());
    // Building the client may run a credential plugin: not on the caller's thread, not on the loop's.
    rt->spawn([loops = std::move(loops), starting, pods = std::move(pods), since_seconds, context = std::move(context), previous,
               proxy = std::move(proxy), stop, sender = std::move(sender), stopped, status]() mutable {
        StreamRequestGuard in_flight(status);
        auto client = kube_svc::get_kube_client(context, proxy, std::nullopt);
        // The credential is fetched once here, so the followers find it cached.
        const Status ready = client ? (*client)->fetch_credentials() : Status(client.error());
        if (!ready) {
            SPDLOG_LOGGER_ERROR(log(), "Failed to create client for context '{}': {}", context, ready.message());
            if (status) status->set_failure(fmt::format("context '{}'", context), ready.message());
            return;
        }
        const std::shared_ptr<const KubeClient> shared = *client;
        size_t next = 0;
        for (const auto& pod : pods)
            for (const auto& container : pod.containers)
                loops[next++ % loops.size()]->add(make_follower(FollowerParams{shared, pod.namespace_, pod.name, container, stop, sender,
                                                       stopped, since_seconds, previous, status}));
    });
}

}  // namespace trelvan::pod_log_reader
