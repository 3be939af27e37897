#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kit/context.hpp"

namespace trelvan::storage {
class Storage;
}

namespace trelvan::kit {

enum class ToastKind { Info, Success, Warning, Error };

struct ToastOptions {
    std::optional<float> duration_s = 3.5f;  // nullopt: stays until closed
    bool closable = false;
    bool show_progress = false;
};

struct Toast {
    ToastKind kind = ToastKind::Info;
    std::string text;
    ToastOptions options;
    float remaining_s = 0;  // of the duration
    float age_s = 0;
    // Toolkit time; set in the frame after the first drawing, whose own time may be long before the toast came
    // (a blocking file dialog stretches the frame that adds it).
    double expires_at = -1;
    bool drawn = false;
    uint64_t id = 0;

    Toast& duration(std::optional<float> seconds);
    Toast& closable(bool on);
    Toast& show_progress(bool on);
};

// Hands toasts from any thread to the toast list; each shows from the next frame on, which sending asks for.
class ToastSender {
public:
    void send(ToastKind kind, std::string text, ToastOptions options = {}) const;

private:
    friend class Toasts;
    struct Queue {
        std::mutex mutex;
        std::vector<Toast> toasts;
    };
    ToastSender(std::shared_ptr<Queue> queue, Repainter repainter)
        : queue_(std::move(queue)), repainter_(std::move(repainter)) {}

    std::shared_ptr<Queue> queue_;
    Repainter repainter_;
};

// Notifications stacked in a corner of the window, drawn over everything at the end of a frame.
class Toasts {
public:
    ImVec2 margin{8, 8};     // from the window's corner
    float spacing = 8.0f;    // between toasts
    ImVec2 padding{10, 10};  // inside each toast
    float speed = 4.0f;      // fade-in rate, in toast opacity per second
    float width = 320.0f;    // wrap width of the text

    Toast& add(ToastKind kind, std::string text);
    Toast& info(std::string text) { return add(ToastKind::Info, std::move(text)); }
    Toast& success(std::string text) { return add(ToastKind::Success, std::move(text)); }
    Toast& warning(std::string text) { return add(ToastKind::Warning, std::move(text)); }
    Toast& error(std::string text) { return add(ToastKind::Error, std::move(text)); }

    // A toast that says a change is stored: held until the write that holds the change has ended, then shown.
    // When that write fails, the write's reason is shown instead.
    Toast& add_when_saved(ToastKind kind, std::string text);
    // Some held toast waits for a save that has not been asked for yet.
    bool wants_save() const;
    // At a save: the held toasts not yet bound wait for the write of this storage generation.
    void bind_held(uint64_t generation);
    // Shows the held toasts whose write is on disk and drops those whose write was refused, showing its reason
    // once. Without storage nothing is ever written, and the toasts show at once.
    void settle_held(storage::Storage* storage);
    const std::deque<std::pair<std::optional<uint64_t>, Toast>>& held() const { return held_; }

    // For other threads; `repainter` wakes the frame loop for what they send.
    ToastSender sender(const Repainter& repainter) const { return ToastSender(sent_, repainter); }
    // The toasts sent from other threads join the list, in the order sent.
    void take_sent();

    // Top right, newest at the bottom. Takes the sent toasts, ages the toasts by this frame's time and drops
    // expired or closed ones.
    void show(Context& ctx);

    const std::deque<Toast>& items() const { return toasts_; }
    void clear() { toasts_.clear(); }

private:
    Toast& push(Toast t);

    std::deque<Toast> toasts_;
    std::deque<std::pair<std::optional<uint64_t>, Toast>> held_;
    std::shared_ptr<ToastSender::Queue> sent_ = std::make_shared<ToastSender::Queue>();
    uint64_t next_id_ = 1;
};

}  // namespace trelvan::kit
