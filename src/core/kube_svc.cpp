/*
 * Starts a log's worker and a local file reader as blocking jobs on the runtime the service owns;
 * each call returns at once.
 */
#include "core/kube_svc.hpp"

#include "core/file_log_reader.hpp"
#include "core/log_worker.hpp"

namespace trelvan {

KubeSvc::KubeSvc() : KubeSvc(0) {}
KubeSvc::KubeSvc(unsigned runtime_workers) : runtime_(std::make_shared<Runtime>(runtime_workers)) {}

void KubeSvc::create_log_stream(SharedLines lines, SharedLines filtered_lines, SharedSearchSvc svc,
                                WorkerReceiver receiver, ChangeCallback on_change, bool is_k8s) {
    // Kept behind a shared pointer so the copying [=] capture copies the pointer, and the job
    // moves the receiver out exactly once.
    auto rx = std::make_shared<WorkerReceiver>(std::move(receiver));
    runtime_->spawn_blocking([=]() mutable {
        log_processor::log_processor(std::move(lines), std::move(filtered_lines), std::move(svc), std::move(*rx),
                                     std::move(on_change), is_k8s);
    });
}

void KubeSvc::get_file_log_stream(std::filesystem::path path, StopReceiver stop, WorkerSender sender) {
    runtime_->spawn_blocking([path = std::move(path), stop, sender = std::move(sender)]() mutable {
        run_file_reader(path, std::move(stop), std::move(sender));
    });
}

}  // namespace trelvan
