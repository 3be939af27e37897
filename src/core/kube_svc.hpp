#pragma once

#include <functional>
#include <memory>

#include <filesystem>

#include "core/async.hpp"
#include "core/log_stream.hpp"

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
    void get_file_log_stream(std::filesystem::path path, StopReceiver stop, WorkerSender sender);

private:
    std::shared_ptr<Runtime> runtime_;
};

}  // namespace trelvan
