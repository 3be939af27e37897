#pragma once

#include <string>
#include <variant>

#include "core/settings/custom_column_config.hpp"

namespace trelvan::logview {

// A choice made in the column menu's "Custom columns" submenu, carried out at the end of the tab's drawing.
struct CustomColumnAction {
    struct Edit {
        std::string key;
        CustomColumnConfig config;
    };
    struct Apply {
        CustomColumnConfig config;
    };
    std::variant<Edit, Apply> value;
};

}  // namespace trelvan::logview
