#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/uuid.hpp"
#include "core/settings/log_column.hpp"
#include "core/settings/ron.hpp"

namespace trelvan {

// One column of a custom column set.
struct CustomColumnData {
    // Never stored; a stored entry without one gets a fresh id on every load.
    Uuid id = Uuid::new_v4();
    LogColumn ty{};
    bool visible = true;
    std::optional<bool> facet{};
    LogType log_type = LogType::All;
    // Shows the whole line where the line has no value for this column.
    bool is_default = false;
    std::string name{};
    // What the column's group captured from the editor's test data; never stored.
    std::string sample{};

    friend bool operator==(const CustomColumnData&, const CustomColumnData&) = default;
};

// A named custom column set: a regular expression whose named groups give the columns.
struct CustomColumnConfig {
    std::string name{};
    std::string regex{};
    uint16_t version = 0;
    std::vector<CustomColumnData> column_data{};

    friend bool operator==(const CustomColumnConfig&, const CustomColumnConfig&) = default;
};

void write_ron(std::string& out, const LogColumn& column);
void write_ron(std::string& out, const CustomColumnData& data);
void write_ron(std::string& out, const CustomColumnConfig& config);

Result<LogColumn> read_log_column(const ron::Value& v);
Result<LogType> read_log_type(const ron::Value& v);
Result<CustomColumnData> read_custom_column_data(const ron::Value& v);
Result<CustomColumnConfig> read_custom_column_config(const ron::Value& v);

}  // namespace trelvan
