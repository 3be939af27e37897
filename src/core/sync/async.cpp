/*
 * Implements the stop signal and the task runtime. A StopSignal's shared State holds the raised
 * flag, the callbacks to run on raising, an eventfd made on first request and a count of
 * receivers. raise sets the flag once and wakes condition waiters, the eventfd and the callbacks.
 * Runtime keeps a mutex-guarded task queue served by a fixed pool of worker threads. It also
 * counts detached blocking threads, which wait_idle watches.
 */
#include "core/sync/async.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>

namespace trelvan {

Status StopSignal::raise() const {
    std::vector<std::function<void()>> callbacks;
    // The receiver count is read before raising. With no receivers the signal is still raised and
    // the callbacks still run; only the returned status reports it.
    const bool has_receivers = state_->receivers.load() > 0;
    {
        std::lock_guard lock(state_->mutex);
        // exchange lets only the first raise take the callbacks and write the eventfd; later
        // raises only notify.
        if (!state_->raised.exchange(true, std::memory_order_acq_rel)) {
            callbacks.swap(state_->callbacks);
            if (state_->wake_fd >= 0) (void)eventfd_write(state_->wake_fd, 1);
        }
    }
    state_->cv.notify_all();
    // Callbacks run after the lock is released, so a callback may use the signal again without
    // deadlocking.
    for (auto& cb : callbacks) cb();
    if (!has_receivers) return make_error("channel closed");
    return {};
}

bool StopSignal::wait_for(std::chrono::nanoseconds d) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, d, [&] { return state_->raised.load(std::memory_order_acquire); });
}

void StopSignal::on_raise(std::function<void()> fn) const {
    {
        std::lock_guard lock(state_->mutex);
        // raised is checked under the mutex that raise swaps the callbacks under, so each callback
        // is either taken by raise or run here, never lost.
        if (!state_->raised.load(std::memory_order_acquire)) {
            state_->callbacks.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

int StopSignal::wake_fd() const {
    std::lock_guard lock(state_->mutex);
    if (state_->wake_fd < 0)
        state_->wake_fd = eventfd(state_->raised.load(std::memory_order_acquire) ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    return state_->wake_fd;
}

StopSignal::State::~State() {
    if (wake_fd >= 0) ::close(wake_fd);
}

struct Runtime::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable blocking_cv;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    size_t blocking = 0;
    std::function<void()> on_answer;
};

void Runtime::set_on_answer(std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    state_->on_answer = std::move(fn);
}

void Runtime::notify_answer() const {
    std::function<void()> fn;
    {
        std::lock_guard lock(state_->mutex);
        fn = state_->on_answer;
    }
    if (fn) fn();
}

Runtime::Runtime(unsigned workers) : state_(std::make_shared<State>()) {
    // hardware_concurrency may report 0, so at least one worker is started.
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    // Workers keep taking tasks until the queue is empty, so tasks queued before destruction still
    // run before the joins return.
    for (auto& t : workers_) t.join();
    // Long-running tasks end on their stop signals; give them a moment so they do not outlive the process's
    // static state.
    wait_idle(std::chrono::milliseconds(2000));
}

bool Runtime::stopping() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

void Runtime::worker_loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state_->mutex);
            state_->cv.wait(lock, [&] { return state_->stopping || !state_->tasks.empty(); });
            if (state_->tasks.empty()) return;
            task = std::move(state_->tasks.front());
            state_->tasks.pop_front();
        }
        task();
    }
}

void Runtime::spawn(std::function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(fn));
    }
    state_->cv.notify_one();
}

void Runtime::spawn_blocking(std::function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->blocking;
    }
    // The thread holds its own reference to the state, so the counter stays valid even if the
    // Runtime is destroyed first.
    std::thread([state = state_, fn = std::move(fn)]() mutable {
        fn();
        // fn and its captures are released before the count drops, so wait_idle cannot report idle
        // while they still exist.
        fn = nullptr;
        {
            std::lock_guard lock(state->mutex);
            --state->blocking;
        }
        state->blocking_cv.notify_all();
    }).detach();
}

size_t Runtime::blocking_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->blocking;
}

bool Runtime::wait_idle(std::chrono::milliseconds d) {
    std::unique_lock lock(state_->mutex);
    return state_->blocking_cv.wait_for(lock, d, [&] { return state_->blocking == 0; });
}

}  // namespace trelvan
