#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trelvan {

// What the readers of one log tell its tab beside the lines: which of their sources failed and why, and how many
// requests are on their way. A tab without lines shows the failures in place of its spinner, so a log that cannot
// be loaded never looks as if it were loading. Its lock is a leaf: nothing else is taken while it is held.
class StreamStatus {
public:
    struct Failure {
        std::string source;  // what failed: "pod/container", a file's path
        std::string reason;  // the system's or the server's message
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    struct Snapshot {
        std::vector<Failure> failures;  // in the order the sources first failed
        size_t in_flight = 0;
    };

    // `on_change` (may be empty) is called after every change, outside the lock: the tab's repaint.
    explicit StreamStatus(std::function<void()> on_change = nullptr) : on_change_(std::move(on_change)) {}

    // A later failure of the same source replaces its reason and keeps its place.
    void set_failure(const std::string& source, std::string reason);
    void clear_failure(const std::string& source);
    // A request (or an open) of some source started / ended.
    void begin_request();
    void end_request();

    Snapshot snapshot() const;

private:
    void changed() const;

    mutable std::mutex mutex_;
    std::vector<Failure> failures_;
    size_t in_flight_ = 0;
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
