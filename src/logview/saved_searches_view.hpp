#pragma once

#include <optional>
#include <string>

#include "app/app_view.hpp"
#include "core/settings/saved_search.hpp"

// The table of saved searches in the log pane's "Saved searches" menu.
namespace trelvan::logview::saved_searches_view {

// Filter, run, edit, mark for every new log and delete the saved searches of the settings. `to_run` gets a copy
// of the saved search whose "Search" icon was clicked.
void show_table(kit::Context& ctx, app::AppCtx& app_ctx, std::string& filter, std::optional<SavedSearch>& to_run);

// Whether the saved search's name contains the filter, without regard to case.
bool matches_filter(const SavedSearch& saved, const std::string& filter);

}  // namespace trelvan::logview::saved_searches_view
