/*
 * Opens a log and ties its pieces to one handle: the opening sequence builds the worker channel,
 * the shared line lists, the search service and the status, gives the receiver to the kube
 * service, then lets the caller start readers with the stop signal and the sender. The returned
 * handle's destructor undoes this by raising stop, setting the stopped flag and sending Close to
 * the worker.
 */
#include "core/kube/log_stream.hpp"

#include "core/base/logging.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/logs/file_log_reader.hpp"
#include "core/logs/log_worker.hpp"

namespace trelvan {

LogStreamData::LogStreamData(StopSignal stop, StoppedFlag stopped_flag, SharedLines all, SharedLines filtered,
                             SharedSearchSvc svc, SharedStreamStatus stream_status)
    : stop_sender(std::move(stop)),
      stopped(std::move(stopped_flag)),
      lines(std::move(all)),
      filtered_lines(std::move(filtered)),
      search_svc(std::move(svc)),
      status(std::move(stream_status)) {}

LogStreamData::~LogStreamData() {
    auto log = logging::get("trelvan::kube_svc");
    // A failed raise or send is only logged, so the later steps still run.
    if (auto raised = stop_sender.raise(); !raised)
        SPDLOG_LOGGER_ERROR(log, "Failed to stop log stream: {}", raised.message());
    *stopped->write() = true;
    // The read guard is a temporary, so the lock is released before the send.
    WorkerSender sender = search_svc->read()->sender;
    if (auto sent = sender.send(worker_msg::Close{}); !sent)
        SPDLOG_LOGGER_ERROR(log, "Failed to stop search svc: {}", sent.message());
}

std::unique_ptr<LogStreamData> open_log_stream(KubeSvc& kube, std::vector<SearchPtr> first_searches,
                                               ChangeCallback on_change, bool is_k8s,
                                               const std::function<void(const LogStreamParts&)>& start_readers) {
    if (is_k8s) SPDLOG_LOGGER_INFO(logging::get("trelvan::kube_svc"), "Starting log stream");
    StopSignal stop;
    auto [sender, receiver] = worker_channel();
    auto lines = std::make_shared<RwLock<LogList>>();
    auto filtered = std::make_shared<RwLock<LogList>>();
    auto svc = std::make_shared<RwLock<SearchSvc>>(std::in_place, sender, std::move(first_searches));
    auto stopped = std::make_shared<RwLock<bool>>(false);
    // The status takes its copy of `on_change` here, before the next line moves it away.
    auto status = std::make_shared<StreamStatus>(on_change);
    kube.create_log_stream(lines, filtered, svc, std::move(receiver), std::move(on_change), is_k8s);
    start_readers(LogStreamParts{stop, stopped, sender, status});
    return std::make_unique<LogStreamData>(stop, stopped, lines, filtered, svc, status);
}

std::unique_ptr<LogStreamData> open_file_log_stream(KubeSvc& kube, std::vector<SearchPtr> first_searches,
                                                    ChangeCallback on_change, std::filesystem::path path) {
    return open_log_stream(kube, std::move(first_searches), std::move(on_change), false,
                           [&](const LogStreamParts& parts) {
                               // `path` is captured by reference, which holds because
                               // `start_readers` runs inside `open_log_stream`, before it returns.
                               kube.get_file_log_stream(path, parts.stop.subscribe(), parts.sender, parts.status);
                           });
}

}  // namespace trelvan
