#pragma once

#include <unordered_set>
#include <vector>

#include "core/settings/log_column.hpp"
#include "logview/components/log_data_table.hpp"

namespace trelvan::logview::constants {

// Actions, Line, Matches, Timestamp (hidden), Pod, Container, Content.
std::vector<components::ColumnDef> default_columns(bool content_visible);
// The columns the main table never draws: Actions.
std::unordered_set<LogColumn> hidden_columns();

}  // namespace trelvan::logview::constants
