#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_view.hpp"
#include "app/util.hpp"
#include "core/settings/config.hpp"
#include "kit/context.hpp"
#include "kit/toasts.hpp"

namespace trelvan::shell {

// The "Settings" window: the proxy the cluster requests use.
class SettingsView {
public:
    SettingsView() = default;
    // The edited fields start from the stored proxy settings of `config`.
    explicit SettingsView(std::shared_ptr<app::ConfigCell> config);

    // Shows the window centred; the fields keep what was typed into them.
    void open(kit::Context& ctx);
    // Each frame: the window while it is open; "Close" brings the stored values back, "Save" stores them.
    void show(kit::Context& ctx, kit::Toasts& toasts);

    std::string proxy_url;
    bool use_proxy = false;
    std::shared_ptr<app::ConfigCell> config;
    std::optional<app::util::WndPlacement> position;
    bool is_open = false;

private:
    void reset_from_config();
    bool place_ = false;
};

}  // namespace trelvan::shell
