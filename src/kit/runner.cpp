/*
 * Drives the frames of an application and its save cycle over a shared storage. `create` calls the
 * creator and may load the toolkit memory, `run_frame` runs each frame and saves once the interval
 * has passed or a save is asked for, and `shutdown` saves a last time, calls the exit hook and
 * waits for pending writes. `last_save_` is the clock the interval is counted from, shared by all
 * three.
 */
#include "kit/runner.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "core/settings/storage.hpp"

namespace trelvan::kit {

std::string WindowGeometry::to_text() const {
    return fmt::format("(inner_size: ({}, {}), outer_position: ({}, {}))", width, height, x, y);
}

// Reads the text `to_text` writes, e.g. "(inner_size: (800, 600), outer_position: (10, 20))"; a
// space in the format matches any run of white space, or none.
std::optional<WindowGeometry> WindowGeometry::parse(std::string_view text) {
    WindowGeometry g;
    std::string s(text);
    if (std::sscanf(s.c_str(), " (inner_size: (%f , %f ), outer_position: (%f , %f ))", &g.width, &g.height, &g.x,
                    &g.y) != 4)
        return std::nullopt;
    // Written as a negation so a NaN size, for which every comparison is false, is rejected too;
    // the position is not checked.
    if (!(g.width >= 1 && g.height >= 1 && g.width < 1e5 && g.height < 1e5)) return std::nullopt;
    return g;
}

// The storage is shared, so it may outlive this runner; the destructor takes the hook back.
Runner::Runner(Context& ctx, std::shared_ptr<storage::Storage> storage)
    : ctx_(ctx), storage_(std::move(storage)), frame_(storage_), last_save_(Clock::now()) {
    // A write's outcome is shown at the next frame, even on an idle window.
    if (storage_) storage_->set_on_write_end([repainter = ctx_.repainter()] { repainter.request(); });
}

Runner::~Runner() {
    if (storage_) storage_->set_on_write_end(nullptr);
}

void Runner::create(const AppCreator& creator, Clock::time_point now) {
    // The creator and the stored toolkit memory must reach this runner's context, not whichever
    // was current.
    ImGui::SetCurrentContext(ctx_.imgui());
    CreationContext cc{ctx_, storage_};
    app_ = creator(cc);
    if (app_ && app_->persist_toolkit_memory() && storage_) {
        if (auto mem = storage_->get(kToolkitMemoryKey)) ImGui::LoadIniSettingsFromMemory(mem->data(), mem->size());
    }
    // The auto-save interval counts from creation, not from construction.
    last_save_ = now;
}

bool Runner::run_frame(FrameInput input, Clock::time_point now) {
    bool rebuilt = ctx_.begin_frame(std::move(input));
    if (app_ && storage_)
        if (auto failure = storage_->take_write_failure()) app_->on_save_failed(*failure);
    if (app_) app_->update(ctx_, frame_);
    ctx_.end_frame();
    if (app_ && storage_) {
        const auto interval = app_->auto_save_interval();
        // The comparison is strict. With an interval of 30 s, a last save at 0 s and a frame at 10
        // s, the frame below is asked for after 20.001 s, which is past the interval by the added
        // millisecond.
        if (frame_.take_save_request() || now - last_save_ > interval) {
            save(now);
        } else {
            // What this frame changed reaches the file at the deadline even if no input comes to draw a frame
            // then; the saving frame itself asks for none, so an idle window stays idle.
            ctx_.request_repaint_after(last_save_ + interval + std::chrono::milliseconds(1) - now);
        }
    }
    return rebuilt;
}

void Runner::save(Clock::time_point now) {
    // Set before the early return, so the interval restarts even when nothing can be saved.
    last_save_ = now;
    if (!app_ || !storage_) return;
    app_->save(*storage_);
    if (geometry_) storage_->set(kWindowKey, geometry_->to_text());
    if (app_->persist_toolkit_memory()) {
        size_t size = 0;
        const char* ini = ImGui::SaveIniSettingsToMemory(&size);
        storage_->set(kToolkitMemoryKey, std::string(ini, size));
    }
    // Flushed only after every entry is set.
    storage_->flush();
    ++saves_;
}

void Runner::shutdown(const std::optional<WindowGeometry>& geometry) {
    if (geometry) geometry_ = geometry;
    ImGui::SetCurrentContext(ctx_.imgui());
    save(Clock::now());
    if (app_) app_->on_exit();
    app_.reset();
    // Queued writes finish before shutdown returns.
    if (storage_) storage_->wait_for_writes();
}

}  // namespace trelvan::kit
