#pragma once

#include <optional>

#include "app/util.hpp"
#include "core/kube/kube_svc.hpp"
#include "kit/context.hpp"

namespace trelvan::shell {

// The "About" window: the program's version and, once the version check has answered, whether a newer one
// is published.
class AboutView {
public:
    // Shows the window centred; the first call starts the run's only version check.
    void open(kit::Context& ctx, KubeSvc& kube_svc);
    // Each frame; draws nothing until the first open.
    void show(kit::Context& ctx, const Site& site);

    std::optional<Promise<Result<VersionInfo>>> version;
    std::optional<app::util::WndPlacement> position;
    bool is_open = false;

private:
    bool place_ = false;  // the next drawing moves the window to `position`
};

}  // namespace trelvan::shell
