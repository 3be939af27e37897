/*
 * Supplies the default columns of a log table and the set of columns the main table leaves
 * undrawn.
 */
#include "logview/constants.hpp"

namespace trelvan::logview::constants {

using components::ColumnDef;

std::vector<ColumnDef> default_columns(bool content_visible) {
    // This order is the order the columns appear in; only Content's visibility depends on the
    // caller.
    return {ColumnDef::actions(true),           ColumnDef::line(true), ColumnDef::matches(true),
            ColumnDef::timestamp(false),        ColumnDef::pod(),      ColumnDef::container(),
            ColumnDef::content(content_visible)};
}

std::unordered_set<LogColumn> hidden_columns() {
    return {LogColumn::Actions};
}

}  // namespace trelvan::logview::constants
