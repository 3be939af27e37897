#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace trelvan {

// How many places of a channel one message takes: one, unless a message type says otherwise (a batch of
// lines takes one per line).
template <class T>
struct ChannelWeight {
    static size_t of(const T&) { return 1; }
};

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    size_t queued = 0;  // places taken: the weights of the queued messages
    size_t capacity;    // 0 = unbounded
    size_t senders = 0;
    bool receiver_alive = true;

    // A message fits when its places are free; one heavier than the whole channel goes when it is empty.
    bool fits(size_t weight) const { return capacity == 0 || queued == 0 || queued + weight <= capacity; }
    void push(T&& value, size_t weight) {
        queue.push_back(std::move(value));
        queued += weight;
    }
    T pop() {
        T v = std::move(queue.front());
        queue.pop_front();
        queued -= ChannelWeight<T>::of(v);
        return v;
    }
};

}  // namespace detail

inline constexpr const char* kChannelClosed = "sending on a closed channel";

// The sending end of a channel; copy it to get another sender. Messages of one sender arrive in order.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { acquire(); }
    Sender(const Sender& o) : state_(o.state_) { acquire(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Waits while a bounded channel is full; fails at once when the receiving end is gone.
    Status send(T value) const {
        if (!state_) return make_error(kChannelClosed);
        const size_t weight = ChannelWeight<T>::of(value);
        std::unique_lock lock(state_->mutex);
        if (!wait_for_room(lock, weight)) return make_error(kChannelClosed);
        const bool was_empty = state_->queue.empty();
        state_->push(std::move(value), weight);
        lock.unlock();
        // The receiver only waits on an empty queue, so only that transition needs a wake-up.
        if (was_empty) state_->not_empty.notify_one();
        return {};
    }

    // Sends every message of `values` in order, waiting for room as a run of send() calls would, but
    // taking the lock once per run of free places. On failure the unsent messages stay in `values`
    // from `sent` on.
    Status send_all(std::vector<T>& values, size_t& sent) const {
        sent = 0;
        if (!state_) return make_error(kChannelClosed);
        while (sent < values.size()) {
            std::unique_lock lock(state_->mutex);
            if (!wait_for_room(lock, ChannelWeight<T>::of(values[sent]))) return make_error(kChannelClosed);
            const bool was_empty = state_->queue.empty();
            for (size_t w; sent < values.size() && state_->fits(w = ChannelWeight<T>::of(values[sent]));)
                state_->push(std::move(values[sent++]), w);
            lock.unlock();
            if (was_empty) state_->not_empty.notify_one();
        }
        return {};
    }

    // Never waits: fails when the channel is full or closed.
    Status try_send(T value) const {
        if (!state_) return make_error(kChannelClosed);
        const size_t weight = ChannelWeight<T>::of(value);
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return make_error(kChannelClosed);
        if (!state_->fits(weight)) return make_error("channel is full");
        const bool was_empty = state_->queue.empty();
        state_->push(std::move(value), weight);
        lock.unlock();
        if (was_empty) state_->not_empty.notify_one();
        return {};
    }

    // Never waits: sends from the front of `values` as many as there is room for and removes them from
    // `values`; fails only when the channel is closed.
    Status try_send_some(std::vector<T>& values) const {
        if (!state_) return make_error(kChannelClosed);
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return make_error(kChannelClosed);
        const bool was_empty = state_->queue.empty();
        size_t sent = 0;
        for (size_t w; sent < values.size() && state_->fits(w = ChannelWeight<T>::of(values[sent]));)
            state_->push(std::move(values[sent++]), w);
        lock.unlock();
        if (was_empty && sent) state_->not_empty.notify_one();
        values.erase(values.begin(), values.begin() + std::ptrdiff_t(sent));
        return {};
    }

    // Places taken by the messages waiting.
    size_t len() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queued;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    bool valid() const { return state_ != nullptr; }

private:
    // Waits until a message of `weight` places fits; false when the receiving end is gone.
    bool wait_for_room(std::unique_lock<std::mutex>& lock, size_t weight) const {
        if (state_->capacity != 0)
            state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->fits(weight); });
        return state_->receiver_alive;
    }
    void acquire() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->not_empty.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one receiving end of a channel. Dropping it closes the channel for every sender.
template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for one message; nullopt once the queue is empty and no sender is left.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked(lock);
    }

    std::optional<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        return pop_locked(lock);
    }

    // Moves ready messages of up to `max` places into `out` (at least one message when any is ready)
    // without waiting; returns how many messages it took.
    size_t try_recv_chunk(std::vector<T>& out, size_t max) {
        std::unique_lock lock(state_->mutex);
        return take_locked(lock, out, max);
    }

    // Waits until at least one message is ready (or no sender is left, or the deadline passes), then takes
    // ready ones of up to `max` places, at least one.
    template <class Clock, class Dur>
    size_t recv_chunk_until(std::vector<T>& out, size_t max, std::chrono::time_point<Clock, Dur> deadline) {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait_until(lock, deadline,
                                     [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked(lock, out, max);
    }

    size_t len() const {
        std::lock_guard lock(state_->mutex);
        return state_->queued;
    }

    // True when every sender is gone (the queue may still hold messages).
    bool senders_gone() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
            state_->queued = 0;
        }
        state_->not_full.notify_all();
        state_.reset();
    }

private:
    std::optional<T> pop_locked(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::nullopt;
        T v = state_->pop();
        lock.unlock();
        state_->not_full.notify_one();
        return v;
    }
    size_t take_locked(std::unique_lock<std::mutex>& lock, std::vector<T>& out, size_t max) {
        size_t n = 0, taken = 0;
        while (max > 0 && !state_->queue.empty()) {
            const size_t w = ChannelWeight<T>::of(state_->queue.front());
            if (n > 0 && taken + w > max) break;
            out.push_back(state_->pop());
            taken += w;
            ++n;
            if (taken >= max) break;
        }
        lock.unlock();
        if (n) state_->not_full.notify_all();
        return n;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` messages: send waits while it is full.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trelvan
