#pragma once

#include <functional>
#include <memory>

#include "core/async.hpp"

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

private:
    std::shared_ptr<Runtime> runtime_;
};

}  // namespace trelvan
