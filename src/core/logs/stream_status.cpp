/*
 * Keeps per-source status and request counters behind one mutex. Every mutator changes state under
 * the lock and then calls `changed()` outside it, which bumps the version and runs the repaint
 * callback. The three public setters share `set_entry` and differ only in the waiting and finished
 * flags. `snapshot` copies all the state together with the version.
 */
#include "core/logs/stream_status.hpp"

#include <algorithm>

namespace trelvan {

void StreamStatus::set_failure(const std::string& source, std::string reason) {
    set_entry(source, std::move(reason), false, false);
}

void StreamStatus::set_waiting(const std::string& source, std::string reason) {
    set_entry(source, std::move(reason), true, false);
}

void StreamStatus::set_finished(const std::string& source, std::string reason) {
    set_entry(source, std::move(reason), true, true);
}

void StreamStatus::set_entry(const std::string& source, std::string reason, bool waiting, bool finished) {
    {
        std::lock_guard lock(mutex_);
        // Entries are matched by source text, so each source has at most one entry.
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) { return f.source == source; });
        if (it == failures_.end()) {
            // A new source is appended, which keeps the list in order of first report.
            failures_.push_back(Failure{source, std::move(reason), waiting, finished});
        } else if (it->reason != reason || it->waiting != waiting || it->finished != finished) {
            it->reason = std::move(reason);
            it->waiting = waiting;
            it->finished = finished;
        } else {
            // An identical report returns before `changed()`, so it causes no version bump and no
            // repaint.
            return;
        }
    }
    changed();
}

void StreamStatus::add_sources(size_t n) {
    {
        std::lock_guard lock(mutex_);
        sources_ += n;
    }
    changed();
}

void StreamStatus::clear_failure(const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) { return f.source == source; });
        // Clearing an unknown source changes nothing and notifies nobody.
        if (it == failures_.end()) return;
        failures_.erase(it);
    }
    changed();
}

void StreamStatus::begin_request(const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        ++in_flight_;
        // Unnamed requests are counted but not listed in `asking_`.
        if (!source.empty()) asking_.push_back(source);
    }
    changed();
}

void StreamStatus::end_request(const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        // The count never drops below zero, so an unmatched end is absorbed.
        if (in_flight_ > 0) --in_flight_;
        // Only the first equal name is erased, so two begins for one source need two ends before
        // it leaves the list.
        if (auto it = std::find(asking_.begin(), asking_.end(), source); !source.empty() && it != asking_.end())
            asking_.erase(it);
    }
    changed();
}

StreamStatus::Snapshot StreamStatus::snapshot() const {
    std::lock_guard lock(mutex_);
    // `changed()` bumps the version after the mutex is released. A snapshot may therefore pair new
    // state with the previous version, and the following bump makes the next frame copy again.
    return Snapshot{failures_, in_flight_, asking_, sources_, version_.load(std::memory_order_relaxed)};
}

void StreamStatus::changed() {
    // The release pairs with the acquire load in `version()`.
    version_.fetch_add(1, std::memory_order_release);
    // The callback runs on the changing thread, with the mutex not held.
    if (on_change_) on_change_();
}

}  // namespace trelvan
