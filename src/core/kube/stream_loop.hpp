#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvan {

class StreamLoop;

// A long-lived job of the stream loop (a container's log follower). Every call comes on the loop's thread.
class StreamTask {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~StreamTask() = default;

    // Runs when the task joins the loop, when `wake_at` has come, and after every `StreamLoop::wake`.
    virtual void tick(StreamLoop& loop, Clock::time_point now) = 0;
    // The transfer the task attached has ended with `result` (a CURLcode); the loop has detached it.
    virtual void transfer_done(StreamLoop& loop, void* easy, int result) = 0;

    // When the task wants its next tick; max() for none.
    Clock::time_point wake_at = Clock::time_point::max();
    // Set by the task when it is through: the loop drops it.
    bool finished = false;
};

// One thread that drives every pod log transfer of the program on one libcurl multi handle (epoll and
// libcurl's socket interface), so thousands of streams cost sockets, not threads. Adding a task and waking
// the loop never wait for it.
class StreamLoop {
public:
    StreamLoop();
    ~StreamLoop();
    StreamLoop(const StreamLoop&) = delete;
    StreamLoop& operator=(const StreamLoop&) = delete;

    // Hands a task over; it gets its first tick on the loop's thread.
    void add(std::unique_ptr<StreamTask> task);
    // Gives every task a tick soon (a stop signal was raised). Any thread.
    void wake();
    // The same for every loop of the program (a server answered again). Any thread.
    static void wake_all();

    // Loop thread only: start / abort a transfer of `task`, resume a paused one.
    void attach(StreamTask& task, void* easy);
    void detach(void* easy);
    void resume(void* easy);
    // The task moved its `wake_at` from inside a transfer's callback.
    void reschedule(const StreamTask& task);

    // Tasks not yet finished, with those still being handed over (see `Starting`).
    size_t active() const { return active_.load(); }
    // Waits up to `d` until no task is left; true when none is.
    bool wait_idle(std::chrono::milliseconds d) const;
    // Transfers running now.
    size_t transfers() const { return transfers_.load(); }

    // Counts a hand-over under way (tasks being built elsewhere) as active for its lifetime.
    class Starting {
    public:
        explicit Starting(std::shared_ptr<StreamLoop> loop) : loop_(std::move(loop)) { ++loop_->active_; }
        ~Starting() { --loop_->active_; }
        Starting(const Starting&) = delete;
        Starting& operator=(const Starting&) = delete;

    private:
        std::shared_ptr<StreamLoop> loop_;
    };

    struct Impl;

private:
    void run();

    std::unique_ptr<Impl> impl_;
    std::atomic<size_t> active_{0};
    std::atomic<size_t> transfers_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace trelvan
