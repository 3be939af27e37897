#pragma once

// A stand-in for the UI thread's frames while a benchmark keeps a log's worker busy.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/logs/log_worker.hpp"
#include "core/logs/search_svc.hpp"

namespace trelvan::bench {

// Plays the UI: every 2 ms the service's read lock for `facet_filter_active`, released, then the shown list's
// read lock (the filtered lines while a filter is on), then the service's again, as a frame takes them;
// remembers how long each frame's locks took to get. With `read_facets` a frame also reads the facet counts, as
// the toolbar's facet button does.
class FrameProbe {
public:
    FrameProbe(SharedLines lines, SharedLines filtered, SharedSearchSvc svc, bool read_facets = false)
        : lines_(std::move(lines)), filtered_(std::move(filtered)), svc_(std::move(svc)), read_facets_(read_facets) {
        thread_ = std::thread([this] { run(); });
    }
    ~FrameProbe() {
        stop_ = true;
        thread_.join();
    }
    void reset() {
        std::lock_guard lock(mutex_);
        waits_ms_.clear();
        max_gap_ms_ = 0;
    }
    // Waits until two more frames are done, so a frame that was held up is counted too.
    void settle() {
        const size_t seen = frames_;
        while (frames_ < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // p99 and max of the waits since reset, in ms, and how many frames there were.
    void report(double& p99, double& max, double& gap, size_t& frames) {
        std::lock_guard lock(mutex_);
        gap = max_gap_ms_;
        std::vector<double> w = waits_ms_;
        frames = w.size();
        p99 = max = 0;
        if (w.empty()) return;
        std::sort(w.begin(), w.end());
        p99 = w[std::min(w.size() - 1, w.size() * 99 / 100)];
        max = w.back();
    }

private:
    void run() {
        auto last = std::chrono::steady_clock::now();
        while (!stop_) {
            const auto t0 = std::chrono::steady_clock::now();
            bool filtered;
            {
                auto service = svc_->read();
                filtered = service->facet_filter_active;
            }
            size_t rows;
            {
                auto shown = (filtered ? filtered_ : lines_)->read();
                rows = shown->size();
            }
            {
                auto service = svc_->read();
                rows += service->searches.size() + size_t(filtered);
                if (read_facets_) rows += service->facet_data.read()->values.size();
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            const auto now = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                waits_ms_.push_back(ms);
                max_gap_ms_ = std::max(max_gap_ms_, std::chrono::duration<double, std::milli>(now - last).count());
            }
            last = now;
            ++frames_;
            sink_ += rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    SharedLines lines_;
    SharedLines filtered_;
    SharedSearchSvc svc_;
    bool read_facets_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sink_{0};
    std::atomic<size_t> frames_{0};
    std::mutex mutex_;
    std::vector<double> waits_ms_;
    double max_gap_ms_ = 0;
    std::thread thread_;
};

}  // namespace trelvan::bench
