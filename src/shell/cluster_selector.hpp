#pragma once

#include <string>
#include <vector>

#include "app/app_view.hpp"

// The context picker at the top of the sidebar.
namespace trelvan::shell::cluster_selector {

// A combo box of the context names. Picking another name makes it the current context, stores it in the UI
// context and the settings, clears the selected namespaces and announces it on the bus.
void show(kit::Context& ui, app::AppCtx& app_ctx, const std::vector<std::string>& contexts,
          std::string& current_context);

}  // namespace trelvan::shell::cluster_selector
