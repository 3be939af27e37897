#include "core/logs/stream_status.hpp"

#include <algorithm>

namespace trelvan {

void StreamStatus::set_failure(const std::string& source, std::string reason) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) { return f.source == source; });
        if (it == failures_.end()) {
            failures_.push_back(Failure{source, std::move(reason)});
        } else if (it->reason != reason) {
            it->reason = std::move(reason);
        } else {
            return;
        }
    }
    changed();
}

void StreamStatus::clear_failure(const std::string& source) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) { return f.source == source; });
        if (it == failures_.end()) return;
        failures_.erase(it);
    }
    changed();
}

void StreamStatus::begin_request() {
    {
        std::lock_guard lock(mutex_);
        ++in_flight_;
    }
    changed();
}

void StreamStatus::end_request() {
    {
        std::lock_guard lock(mutex_);
        if (in_flight_ > 0) --in_flight_;
    }
    changed();
}

StreamStatus::Snapshot StreamStatus::snapshot() const {
    std::lock_guard lock(mutex_);
    return Snapshot{failures_, in_flight_};
}

void StreamStatus::changed() const {
    if (on_change_) on_change_();
}

}  // namespace trelvan
