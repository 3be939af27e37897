#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace trelvan {

// A reader-writer lock in four bytes, for data that exists once per log line. Readers and a writer
// wait on the word itself (C++20 atomic wait), so an uncontended lock costs one atomic operation.
class SmallSharedMutex {
public:
    void lock() {
        uint32_t expected = 0;
        while (!state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
            if (expected != 0) state_.wait(expected, std::memory_order_relaxed);
            expected = 0;
        }
    }
    bool try_lock() {
        uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        state_.store(0, std::memory_order_release);
        state_.notify_all();
    }
    // Turns the held write lock into a read lock without letting a writer in between.
    void downgrade() {
        state_.store(1, std::memory_order_release);
        state_.notify_all();
    }
    void lock_shared() {
        uint32_t s = state_.load(std::memory_order_relaxed);
        for (;;) {
            if (s == kWriter) {
                state_.wait(s, std::memory_order_relaxed);
                s = state_.load(std::memory_order_relaxed);
                continue;
            }
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        }
    }
    bool try_lock_shared() {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (s != kWriter)
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void unlock_shared() {
        if (state_.fetch_sub(1, std::memory_order_release) == 1) state_.notify_all();
    }

private:
    static constexpr uint32_t kWriter = 0xffffffffu;
    std::atomic<uint32_t> state_{0};
};

// A value behind a reader-writer lock, reachable only through guards: `lines.read()->size()`,
// `lines.write()->push_back(x)`. Keeps every access to shared log data under its lock.
template <class T, class Mutex = std::shared_mutex>
class RwLock {
public:
    template <class M, class Ptr>
    class Guard {
    public:
        Guard(M& m, Ptr value) : lock_(m), value_(value) {}
        Guard(M& m, Ptr value, std::adopt_lock_t) : lock_(m, std::adopt_lock), value_(value) {}
        Ptr operator->() const { return value_; }
        auto& operator*() const { return *value_; }
        Ptr get() const { return value_; }

    private:
        std::conditional_t<std::is_const_v<std::remove_pointer_t<Ptr>>, std::shared_lock<M>, std::unique_lock<M>>
            lock_;
        Ptr value_;
    };
    using ReadGuard = Guard<Mutex, const T*>;
    using WriteGuard = Guard<Mutex, T*>;

    RwLock() = default;
    template <class... Args>
    explicit RwLock(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit RwLock(T value) : value_(std::move(value)) {}

    ReadGuard read() const { return ReadGuard(mutex_, &value_); }
    WriteGuard write() { return WriteGuard(mutex_, &value_); }

    // Waits at most `d` for the read lock.
    std::optional<ReadGuard> try_read_for(std::chrono::milliseconds d) const {
        const auto until = std::chrono::steady_clock::now() + d;
        for (;;) {
            if (mutex_.try_lock_shared()) return std::optional<ReadGuard>(std::in_place, mutex_, &value_, std::adopt_lock);
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Mutex& mutex() const { return mutex_; }
    // For code that already holds the lock through mutex().
    T& unsafe_get() { return value_; }
    const T& unsafe_get() const { return value_; }

private:
    mutable Mutex mutex_;
    T value_;
};

}  // namespace trelvan
