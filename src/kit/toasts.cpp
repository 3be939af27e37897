/*
 * Keeps the on-screen toast list and the two ways into it besides a direct add. Other threads hand
 * toasts over through a mutex-guarded queue that take_sent drains, and save toasts wait in a held
 * list until bind_held ties them to a storage generation and settle_held sees that write end. Each
 * frame, show drains the queue and stacks one auto-sized window per toast down from the top right
 * of the main viewport. It fades each toast in by age, starts its countdown on the frame after it
 * is first drawn, drops expired or closed toasts, and asks the context for the next frame it
 * needs.
 */
#include "kit/toasts.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "core/settings/storage.hpp"
#include "kit/context.hpp"

namespace trelvan::kit {
namespace {

Color32 kind_color(const Visuals& v, ToastKind kind) {
    switch (kind) {
        case ToastKind::Info:
            return v.hyperlink_color;
        case ToastKind::Success:
            return Color32{46, 160, 67, 255};
        case ToastKind::Warning:
            return v.warn_fg_color;
        case ToastKind::Error:
            return v.error_fg_color;
    }
    // Reached only for a value outside the enum.
    return v.hyperlink_color;
}

// Seconds since the previous frame, bounded so the first frame after a long idle does not skip an animation.
float frame_seconds() {
    // After a 2 s stall this yields about 0.033 s, so a fade at speed 4 advances about 0.13 of its
    // opacity instead of finishing at once.
    return std::min(ImGui::GetIO().DeltaTime, 1.0f / 30.0f);
}

Toast make_toast(ToastKind kind, std::string text) {
    Toast t;
    t.kind = kind;
    t.text = std::move(text);
    // Starts from the default 3.5 s; without a duration the value stays 0 and is never counted
    // down.
    t.remaining_s = t.options.duration_s.value_or(0.0f);
    return t;
}

}  // namespace

Toast& Toast::duration(std::optional<float> seconds) {
    options.duration_s = seconds;
    // Resetting remaining_s with the duration lets a toast that has not yet been drawn show the
    // whole new duration.
    remaining_s = seconds.value_or(0.0f);
    return *this;
}

Toast& Toast::closable(bool on) {
    options.closable = on;
    return *this;
}

Toast& Toast::show_progress(bool on) {
    options.show_progress = on;
    return *this;
}

void ToastSender::send(ToastKind kind, std::string text, ToastOptions options) const {
    Toast t = make_toast(kind, std::move(text));
    // Going through the setters keeps remaining_s in step with the given duration.
    t.duration(options.duration_s).closable(options.closable).show_progress(options.show_progress);
    {
        std::lock_guard lock(queue_->mutex);
        queue_->toasts.push_back(std::move(t));
    }
    // The toast joins the list only at the next take_sent, so the frame loop must be woken.
    repainter_.request();
}

void Toasts::take_sent() {
    std::vector<Toast> sent;
    {
        std::lock_guard lock(sent_->mutex);
        // The swap empties the shared queue in one locked step, so push and its repaint request
        // run without holding the mutex.
        sent.swap(sent_->toasts);
    }
    for (Toast& t : sent) push(std::move(t));
}

Toast& Toasts::add(ToastKind kind, std::string text) {
    return push(make_toast(kind, std::move(text)));
}

Toast& Toasts::push(Toast t) {
    // Ids start at 1 and name each toast window uniquely, so the toolkit keeps every toast's size
    // apart.
    t.id = next_id_++;
    toasts_.push_back(std::move(t));
    // Added after the list was drawn in this frame, or between frames: the next frame shows it.
    if (Context* ctx = Context::current()) ctx->request_repaint();
    // A deque keeps references valid when elements are added at its ends, so the returned toast
    // stays reachable until show erases it.
    return toasts_.back();
}

Toast& Toasts::add_when_saved(ToastKind kind, std::string text) {
    // Unbound until the next bind_held, so wants_save reports it.
    held_.emplace_back(std::nullopt, make_toast(kind, std::move(text)));
    return held_.back().second;
}

bool Toasts::wants_save() const {
    return std::any_of(held_.begin(), held_.end(), [](const auto& h) { return !h.first; });
}

void Toasts::bind_held(uint64_t generation) {
    // Only unbound toasts take the generation; bound ones keep waiting for their earlier write.
    for (auto& [bound, toast] : held_)
        if (!bound) bound = generation;
}

void Toasts::settle_held(storage::Storage* storage) {
    // Several failed writes yield at most one error toast per call.
    bool failure_shown = false;
    for (auto it = held_.begin(); it != held_.end();) {
        using State = storage::Storage::WriteState;
        // No storage counts as written; an unbound toast stays pending until bind_held gives it a
        // generation.
        const State state = !storage ? State::written : it->first ? storage->write_state(*it->first) : State::pending;
        if (state == State::pending) {
            ++it;
            continue;
        }
        // Any settled state other than written is taken as a failure.
        if (state == State::written) {
            push(std::move(it->second));
        } else if (!failure_shown) {
            // Taken, so the shell does not tell it again at the next frame; the shell may have told it already.
            storage->take_write_failure();
            const std::optional<std::string> why = storage->write_failure();
            // An error toast already listing the same reason is not added twice.
            const bool showing = std::any_of(toasts_.begin(), toasts_.end(), [&](const Toast& t) {
                return t.kind == ToastKind::Error && why && t.text == *why;
            });
            if (why && !showing) error(*why).closable(true);
            failure_shown = true;
        }
        // Shown and failed toasts alike leave the held list; erase yields the next element.
        it = held_.erase(it);
    }
}

void Toasts::show(Context& ctx) {
    take_sent();
    // An empty list requests no further frames.
    if (toasts_.empty()) return;
    const float dt = frame_seconds();
    const double now = ImGui::GetTime();
    const Visuals& v = ctx.style().visuals;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float y = vp->Pos.y + margin.y;
    const float right = vp->Pos.x + vp->Size.x - margin.x;
    bool animating = false;
    std::optional<float> next_expiry;

    for (auto it = toasts_.begin(); it != toasts_.end();) {
        Toast& t = *it;
        bool closed = false;
        // Set on the frame after the first drawing: with 3.5 s left, a toast first drawn at time
        // 10.00 whose next frame runs at 10.02 expires at 13.52.
        if (t.options.duration_s && t.expires_at < 0 && t.drawn) t.expires_at = now + t.remaining_s;
        if (t.options.duration_s && t.expires_at >= 0) t.remaining_s = static_cast<float>(t.expires_at - now);
        // Without this frame the timer could wait for unrelated input before starting.
        if (!t.drawn) ctx.request_repaint();  // the frame that starts its time
        t.drawn = true;
        // At speed 4 a toast is opaque after 0.25 s; at age 0.1 its alpha is 0.4.
        const float alpha = std::min(1.0f, t.age_s * speed);
        ImGui::SetNextWindowPos(ImVec2(right, y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
        ImGui::SetNextWindowBgAlpha(alpha);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::max(alpha, 0.01f));
        const std::string name = "##toast" + std::to_string(t.id);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
        if (ImGui::Begin(name.c_str(), nullptr, flags)) {
            // Raised every frame so toasts stay over windows submitted earlier in the frame.
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float line = ImGui::GetTextLineHeight();
            const ImVec2 p = ImGui::GetCursorScreenPos();
            dl->AddCircleFilled(ImVec2(p.x + line * 0.35f, p.y + line * 0.5f), line * 0.3f,
                                to_u32(kind_color(v, t.kind)));
            // Reserves the dot's width so the text starts after it.
            ImGui::Dummy(ImVec2(line * 0.7f, line));
            ImGui::SameLine();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
            ImGui::TextUnformatted(t.text.c_str());
            ImGui::PopTextWrapPos();
            if (t.options.closable) {
                ImGui::SameLine();
                const ImVec2 c = ImGui::GetCursorScreenPos();
                // The button only gives the hit area; the cross is drawn over it with a
                // hover-dependent colour.
                if (ImGui::InvisibleButton("close", ImVec2(line, line))) closed = true;
                const ImU32 col = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_Text : ImGuiCol_TextDisabled);
                const float m = line * 0.25f;
                dl->AddLine(ImVec2(c.x + m, c.y + m), ImVec2(c.x + line - m, c.y + line - m), col, 1.5f);
                dl->AddLine(ImVec2(c.x + line - m, c.y + m), ImVec2(c.x + m, c.y + line - m), col, 1.5f);
            }
            // A positive duration is required because it divides the remaining time.
            if (t.options.show_progress && t.options.duration_s && *t.options.duration_s > 0) {
                const ImVec2 wmin = ImGui::GetWindowPos();
                const ImVec2 wsize = ImGui::GetWindowSize();
                // With 1.75 s of 3.5 s left, the 2-point bar along the bottom spans half the
                // window.
                const float frac = std::clamp(t.remaining_s / *t.options.duration_s, 0.0f, 1.0f);
                dl->AddRectFilled(ImVec2(wmin.x, wmin.y + wsize.y - 2.0f),
                                  ImVec2(wmin.x + wsize.x * frac, wmin.y + wsize.y), to_u32(kind_color(v, t.kind)));
            }
            // Only a toast whose Begin returned true pushes later toasts down.
            y += ImGui::GetWindowSize().y + spacing;
        }
        // End and the two style pops must pair with every Begin, whatever Begin returned.
        ImGui::End();
        ImGui::PopStyleVar(2);

        // Aged after drawing, so the first drawing is at alpha 0.
        t.age_s += dt;
        if (alpha < 1.0f) animating = true;
        if (t.options.duration_s) {
            if (t.remaining_s <= 0) closed = true;
            // A progress bar shrinks continuously and needs a frame every frame.
            if (t.options.show_progress) animating = true;
            if (!next_expiry || t.remaining_s < *next_expiry) next_expiry = t.remaining_s;
        }
        it = closed ? toasts_.erase(it) : std::next(it);
    }

    // Fades and progress bars take continuous frames; otherwise a single repaint is timed at the
    // nearest expiry, with overdue ones clamped to zero seconds.
    if (animating)
        ctx.request_animation_frame();
    else if (next_expiry)
        ctx.request_repaint_after(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(std::max(*next_expiry, 0.0f))));
}

}  // namespace trelvan::kit
