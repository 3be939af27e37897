#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_view.hpp"
#include "kit/app.hpp"
#include "kit/native.hpp"
#include "shell/log_main_view.hpp"

namespace trelvan::shell {

inline constexpr const char* kAppName = "Trelvan";
inline constexpr const char* kVersion = "1.3.4";

// The application object: owns the UI context and every view, and runs the per-frame loop.
class Pelmo final : public kit::App {
public:
    // The creator the window shell runs once before the first frame. `first_arg` is the first command-line
    // argument, when there is one and it is valid UTF-8. Null when the task runtime cannot be made.
    static std::unique_ptr<Pelmo> create(kit::CreationContext& cc, std::optional<std::string> first_arg);

    void update(kit::Context& ctx, kit::Frame& frame) override;
    void save(storage::Storage& storage) override;
    void on_save_failed(const std::string& message) override { app_ctx.toasts.error(message).closable(true); }
    bool persist_toolkit_memory() const override { return false; }

    bool show_sidebar = true;
    bool has_kubeconfig = false;
    app::AppCtx app_ctx;
    app::Subscription subscription;
    std::unique_ptr<LogMainView> log_main_view;

private:
    Pelmo(app::AppCtx ctx, app::Subscription sub) : app_ctx(std::move(ctx)), subscription(std::move(sub)) {}

    void handle_message_into(kit::Context& ctx);
    void handle_dropped_files(kit::Context& ctx);
    void handle_shortcuts(kit::Context& ctx);
    void draw_panels(kit::Context& ctx);
};

// Decodes the built-in PNG icon to RGBA pixels.
Result<kit::IconData> decode_icon();

// The first command-line argument when it is valid UTF-8; a non-UTF-8 one is logged and ignored.
std::optional<std::string> first_argument(int argc, char** argv);

// The program: data directory, log file, icon, window; returns the process's exit status.
int main(int argc, char** argv);

}  // namespace trelvan::shell
