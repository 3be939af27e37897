#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_view.hpp"
#include "kit/app.hpp"
#include "kit/native.hpp"
#include "shell/app_info.hpp"
#include "shell/log_main_view.hpp"
#include "shell/update_notifier.hpp"

namespace trelvan::shell {

// The application object: owns the UI context and every view, and runs the per-frame loop.
class Pelmo final : public kit::App {
public:
    // The creator the window shell runs once before the first frame. `first_arg` is the first command-line
    // argument, when there is one and it is valid UTF-8. Null when the task runtime cannot be made.
    // `site` is where the version check and the download links point.
    static std::unique_ptr<Pelmo> create(kit::CreationContext& cc, std::optional<std::string> first_arg,
                                         Site site = Site::of_build());

    void update(kit::Context& ctx, kit::Frame& frame) override;
    void save(storage::Storage& storage) override;
    void on_save_failed(const std::string& message) override { app_ctx.toasts.error(message).closable(true); }
    bool persist_toolkit_memory() const override { return false; }

    bool show_sidebar = true;
    bool has_kubeconfig = false;
    app::AppCtx app_ctx;
    app::Subscription subscription;
    std::unique_ptr<LogMainView> log_main_view;
    std::unique_ptr<UpdateNotifier> update_notifier;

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
int main(int argc, char** argv, Site site = Site::of_build());

}  // namespace trelvan::shell
