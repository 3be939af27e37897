#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trelvan {

// What the readers of one log tell its tab beside the lines: which of their sources failed or wait and why, how
// many sources there are and how many first requests are on their way. A tab without lines shows them in place of
// its spinner, so a log that cannot be loaded never looks as if it were loading; a tab with lines shows a strip
// above them. Its lock is a leaf: nothing else is taken while it is held.
class StreamStatus {
public:
    struct Failure {
        std::string source;  // what failed: "pod/container", a file's path
        std::string reason;  // the system's or the server's message
        bool waiting = false;  // nothing is wrong, there is just nothing to stream (yet): a pending pod, an empty file
        bool finished = false;  // ended normally with all its lines delivered: said, but not counted as not streaming
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    struct Snapshot {
        std::vector<Failure> failures;  // in the order the sources first failed
        size_t in_flight = 0;
        std::vector<std::string> asking;  // named sources whose first request is on its way, oldest first
        size_t sources = 0;  // how many sources the readers announced (0: not counted)
        uint64_t version = 0;
    };

    // `on_change` (may be empty) is called after every change, outside the lock: the tab's repaint.
    explicit StreamStatus(std::function<void()> on_change = nullptr) : on_change_(std::move(on_change)) {}

    // A later failure of the same source replaces its reason and keeps its place.
    void set_failure(const std::string& source, std::string reason);
    // The same, for a source that has nothing to stream rather than a fault.
    void set_waiting(const std::string& source, std::string reason);
    // The same, for a source that ended normally and has nothing more to give.
    void set_finished(const std::string& source, std::string reason);
    void clear_failure(const std::string& source);
    void add_sources(size_t n);
    // A request (or an open) of some source started / ended; a named source is listed while it is asked.
    void begin_request(const std::string& source = {});
    void end_request(const std::string& source = {});

    Snapshot snapshot() const;
    // Goes up with every change: a frame compares it before it copies a snapshot.
    uint64_t version() const { return version_.load(std::memory_order_acquire); }

private:
    void set_entry(const std::string& source, std::string reason, bool waiting, bool finished);
    void changed();

    mutable std::mutex mutex_;
    std::vector<Failure> failures_;
    size_t in_flight_ = 0;
    std::vector<std::string> asking_;
    size_t sources_ = 0;
    std::atomic<uint64_t> version_{0};
    std::function<void()> on_change_;
};

using SharedStreamStatus = std::shared_ptr<StreamStatus>;

// Counts one request of `status` (which may be null) as in flight for the lifetime of the guard.
class StreamRequestGuard {
public:
    explicit StreamRequestGuard(SharedStreamStatus status) : status_(std::move(status)) {
        if (status_) status_->begin_request();
    }
    ~StreamRequestGuard() {
        if (status_) status_->end_request();
    }
    StreamRequestGuard(const StreamRequestGuard&) = delete;
    StreamRequestGuard& operator=(const StreamRequestGuard&) = delete;

private:
    SharedStreamStatus status_;
};

}  // namespace trelvan
