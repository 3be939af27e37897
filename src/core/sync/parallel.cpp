#include "core/sync/parallel.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvan {
namespace {

constexpr size_t kSlicesPerThread = 4;

class Pool {
public:
    Pool() {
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
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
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

// The slices of one call. Helpers that start only after every slice was taken (the pool busy with
// another log's work) find nothing left and never touch the body, which may be gone by then.
struct Run {
    std::mutex mutex;
    std::condition_variable done;
    size_t next = 0;
    size_t count = 0;
    size_t running = 0;
    size_t n = 0;
    const std::function<void(size_t, size_t, size_t)>* body = nullptr;

    // Takes slices until none is left.
    void work() {
        std::unique_lock lock(mutex);
        while (next < count) {
            const size_t slice = next++;
            ++running;
            lock.unlock();
            const size_t begin = n * slice / count, end = n * (slice + 1) / count;
            (*body)(slice, begin, end);
            lock.lock();
            --running;
        }
        if (running == 0) done.notify_all();
    }
};

}  // namespace

size_t slice_count(size_t n, size_t min_slice) {
    if (n == 0) return 0;
    const size_t threads = pool().size() + 1;
    return std::clamp<size_t>(n / std::max<size_t>(1, min_slice), 1, threads * kSlicesPerThread);
}

namespace {

// Runs the slices on the pool's helpers and the calling thread; `own` first, on the calling thread alone.
void run_slices(size_t n, size_t min_slice, const std::function<void(size_t, size_t, size_t)>& body,
                const std::function<void()>* own) {
    const size_t count = slice_count(n, min_slice);
    if (count <= 1) {
        if (own) (*own)();
        if (count == 1) body(0, 0, n);
        return;
    }
    auto run = std::make_shared<Run>();
    run->count = count;
    run->n = n;
    run->body = &body;
    const size_t helpers = std::min(pool().size(), own ? count : count - 1);
    for (size_t i = 0; i < helpers; ++i) pool().push([run] { run->work(); });
    if (own) (*own)();
    run->work();
    std::unique_lock lock(run->mutex);
    run->done.wait(lock, [&] { return run->next >= run->count && run->running == 0; });
}

}  // namespace

void parallel_slices(size_t n, size_t min_slice, const std::function<void(size_t, size_t, size_t)>& body) {
    run_slices(n, min_slice, body, nullptr);
}

void parallel_for(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body) {
    parallel_slices(n, min_slice, [&](size_t, size_t begin, size_t end) { body(begin, end); });
}

void parallel_for_beside(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body,
                         const std::function<void()>& own) {
    run_slices(n, min_slice, [&](size_t, size_t begin, size_t end) { body(begin, end); }, &own);
}

}  // namespace trelvan
