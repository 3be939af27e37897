/*
 * Runs a range-splitting loop on a lazily built pool of detached threads that share one task
 * queue. `parallel_for` pushes every slice but the first to the pool, runs the first itself, and
 * then waits until a shared counter reaches zero.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvan {
namespace {

class Pool {
public:
    Pool() {
        // `hardware_concurrency` may return 0; the max makes that 1. On a single core the pool
        // therefore has no helpers, and every call runs inline.
        const unsigned n = std::max(1u, std::thread::hardware_concurrency()) - 1;
        for (unsigned i = 0; i < n; ++i) std::thread([this] { loop(); }).detach();
        size_ = n;
    }
    size_t size() const { return size_; }
    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The predicate absorbs spurious wakeups and notifications that arrive before a
                // worker waits.
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // The task runs outside the lock so other workers can take tasks meanwhile.
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    size_t size_ = 0;
};

Pool& pool() {
    static Pool* p = new Pool();  // helper threads live as long as the process
    return *p;
}

}  // namespace

void parallel_for(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body) {
    if (n == 0) return;
    // Example: with n=100, min_slice=64 and 7 helpers, 100<128 gives no helpers and one inline
    // slice. With n=1000 and min_slice=100, slices=min(8,10)=8 and step=125.
    const size_t helpers = n >= 2 * min_slice ? pool().size() : 0;
    const size_t slices = std::min(helpers + 1, std::max<size_t>(1, n / std::max<size_t>(1, min_slice)));
    if (slices <= 1) {
        body(0, n);
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    size_t remaining = slices - 1;
    // This is a rounded-up division. Example: n=9, slices=4 gives step=3, so the last slice starts
    // at 9 and is empty, which is why the task checks begin<end.
    const size_t step = (n + slices - 1) / slices;
    for (size_t s = 1; s < slices; ++s) {
        const size_t begin = s * step, end = std::min(n, begin + step);
        // The locals captured by reference stay alive because the caller waits below until every
        // task has counted down.
        pool().push([&, begin, end] {
            if (begin < end) body(begin, end);
            std::lock_guard lock(mutex);
            if (--remaining == 0) done.notify_one();
        });
    }
    // The calling thread takes the first slice rather than sitting idle.
    body(0, std::min(n, step));
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
}

}  // namespace trelvan
