/*
 * Maps column kinds and log types to their stored names by indexing constant tables with the
 * enumerator's value, so both tables must follow declaration order.
 */
#include "core/settings/log_column.hpp"

namespace trelvan {

std::string_view log_column_kind_name(LogColumn::Kind kind) {
    static constexpr std::string_view kNames[] = {"Line", "Matches", "Timestamp", "Actions", "Content", "Custom"};
    return kNames[static_cast<size_t>(kind)];
}

std::string_view log_type_name(LogType type) {
    static constexpr std::string_view kNames[] = {"All", "K8s", "File"};
    return kNames[static_cast<size_t>(type)];
}

}  // namespace trelvan
