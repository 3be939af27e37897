#pragma once

#include <memory>

#include "app/app_view.hpp"
#include "core/kube/kube_svc.hpp"
#include "kit/context.hpp"

namespace trelvan::shell {

// The start-up version check and its "New version available" window.
class UpdateNotifier {
public:
    // Starts the check; the window shows once it answers with a version that is neither ours nor skipped.
    UpdateNotifier(KubeSvc& kube_svc, std::shared_ptr<app::ConfigCell> config);

    // Each frame; never waits for the check.
    void show(kit::Context& ctx, const Site& site);

    Promise<Result<VersionInfo>> version;
    std::shared_ptr<app::ConfigCell> config;
    bool is_open = true;
};

}  // namespace trelvan::shell
