#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/result.hpp"

namespace trelvan {

// A watch-style stop signal: raised once, seen by every copy; waits wake at once when it is raised.
class StopSignal {
    struct State;

public:
    StopSignal() : state_(std::make_shared<State>()) {}

    // A receiving end (see StopReceiver).
    class StopReceiver subscribe() const;

    // Raises the signal; fails with "channel closed" when no receiving end is left (it is raised anyway).
    Status raise() const;
    bool raised() const { return state_->raised.load(std::memory_order_acquire); }
    // Sleeps for `d` or until raised; true when raised.
    bool wait_for(std::chrono::nanoseconds d) const;
    // Registers a function to run (on the raising thread) when the signal is raised; runs it at once
    // when already raised.
    void on_raise(std::function<void()> fn) const;
    // A descriptor that polls readable once the signal is raised, for waits on other descriptors too; it
    // lives as long as the signal. -1 when none could be made.
    int wake_fd() const;

private:
    friend class StopReceiver;
    struct State {
        std::atomic<bool> raised{false};
        std::atomic<int> receivers{0};
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::function<void()>> callbacks;
        int wake_fd = -1;
        ~State();
    };
    std::shared_ptr<State> state_;
};

// A receiving end of a stop signal: a reader holds one for as long as it watches the signal. Raising the
// signal reports an error when no receiving end is left.
class StopReceiver {
public:
    explicit StopReceiver(const StopSignal& s) : signal_(s) { ++signal_.state_->receivers; }
    StopReceiver(const StopReceiver& o) : signal_(o.signal_) { ++signal_.state_->receivers; }
    StopReceiver& operator=(const StopReceiver&) = delete;
    ~StopReceiver() { --signal_.state_->receivers; }
    bool raised() const { return signal_.raised(); }
    bool wait_for(std::chrono::nanoseconds d) const { return signal_.wait_for(d); }
    const StopSignal& signal() const { return signal_; }
    int wake_fd() const { return signal_.wake_fd(); }

private:
    StopSignal signal_;
};

inline StopReceiver StopSignal::subscribe() const { return StopReceiver(*this); }

namespace detail {
template <class T>
struct PromiseState {
    std::mutex mutex;
    std::optional<T> value;
    bool taken = false;
    std::function<void()> on_ready;
};
}  // namespace detail

// The writing end of a one-shot promise.
template <class T>
class PromiseSetter {
public:
    explicit PromiseSetter(std::shared_ptr<detail::PromiseState<T>> s) : state_(std::move(s)) {}
    void set(T value) const {
        std::function<void()> cb;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            cb = state_->on_ready;
        }
        if (cb) cb();
    }

private:
    std::shared_ptr<detail::PromiseState<T>> state_;
};

// A one-shot promise that the UI polls once per frame.
template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::PromiseState<T>>()) {}

    static std::pair<Promise, PromiseSetter<T>> make() {
        Promise p;
        return {p, PromiseSetter<T>(p.state_)};
    }

    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }
    // The value once it is there; the promise keeps it so a view can read it every frame.
    const T* peek() const {
        std::lock_guard lock(state_->mutex);
        return state_->value ? &*state_->value : nullptr;
    }
    // The same, to change in place (the producer has finished with it once it is there).
    T* peek_mut() {
        std::lock_guard lock(state_->mutex);
        return state_->value ? &*state_->value : nullptr;
    }
    // Takes the value out, once.
    std::optional<T> take() {
        std::lock_guard lock(state_->mutex);
        if (!state_->value || state_->taken) return std::nullopt;
        state_->taken = true;
        return std::move(state_->value);
    }
    // Called on the setting thread when the value arrives (at once when it is already there).
    void on_ready(std::function<void()> fn) {
        bool now;
        {
            std::lock_guard lock(state_->mutex);
            now = state_->value.has_value();
            if (!now) state_->on_ready = fn;
        }
        if (now && fn) fn();
    }
    // Waits for the value (tests and shutdown only; the UI polls instead).
    bool wait_for(std::chrono::milliseconds d) const {
        const auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ready();
    }

private:
    std::shared_ptr<detail::PromiseState<T>> state_;
};

// The process's task runtime: a pool of worker threads (one per core) for short tasks, and dedicated
// threads for long-running or blocking tasks such as a log's worker and a file's reader (pod logs run on the
// stream loop instead). Starting one never waits.
class Runtime {
public:
    explicit Runtime(unsigned workers = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs fn on the pool.
    void spawn(std::function<void()> fn);
    // Runs fn on a thread of its own.
    void spawn_blocking(std::function<void()> fn);

    // Runs fn on the pool and returns a promise of its result; the answer hook runs once the promise holds it.
    template <class F>
    auto spawn_async(F fn) -> Promise<decltype(fn())> {
        using T = decltype(fn());
        auto [promise, setter] = Promise<T>::make();
        // The pool outlives its tasks (its destructor joins them).
        spawn([this, fn = std::move(fn), setter = setter]() mutable {
            setter.set(fn());
            notify_answer();
        });
        return promise;
    }

    // Runs (on the answering thread) after every promise of spawn_async got its value: the window's wake-up,
    // so an answer shows without waiting for input.
    void set_on_answer(std::function<void()> fn);
    // Runs the answer hook, for a task that set a promise of its own.
    void notify_answer() const;

    // True once the runtime is being destroyed: a pool task still waiting on the network should give up.
    bool stopping() const;

    // Long-running tasks still going.
    size_t blocking_count() const;
    // Waits up to `d` for every long-running task to end; true when none is left.
    bool wait_idle(std::chrono::milliseconds d);

private:
    void worker_loop();
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;
};

}  // namespace trelvan
