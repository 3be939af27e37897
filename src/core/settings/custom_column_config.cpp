/*
 * Writes and reads the RON text of column configurations. The writers append to a caller's string,
 * one nested record after another. The readers open a named record, demand the required fields and
 * leave defaults for optional ones they do not find. A custom column carries its name in
 * parentheses, while the other kinds are bare names.
 */
#include "core/settings/custom_column_config.hpp"

#include <fmt/format.h>

namespace trelvan {

void write_ron(std::string& out, const LogColumn& column) {
    out += log_column_kind_name(column.kind());
    // Only custom columns write a name. Example: `Custom("level")`, against a plain `Timestamp`.
    if (column.is_custom()) {
        out.push_back('(');
        ron::write_str(out, column.name());
        out.push_back(')');
    }
}

// The optional `id` that the reader accepts is not written back here.
void write_ron(std::string& out, const CustomColumnData& data) {
    out += "(ty:";
    write_ron(out, data.ty);
    out += data.visible ? ",visible:true" : ",visible:false";
    // The optional bool writes as one of three forms: None, Some(true) or Some(false).
    out += !data.facet ? ",facet:None" : *data.facet ? ",facet:Some(true)" : ",facet:Some(false)";
    out += ",log_type:";
    out += log_type_name(data.log_type);
    out += data.is_default ? ",is_default:true" : ",is_default:false";
    out += ",name:";
    ron::write_str(out, data.name);
    out.push_back(')');
}

void write_ron(std::string& out, const CustomColumnConfig& config) {
    out += "(name:";
    ron::write_str(out, config.name);
    out += ",regex:";
    ron::write_str(out, config.regex);
    out += fmt::format(",version:{},column_data:[", config.version);
    for (size_t i = 0; i < config.column_data.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_ron(out, config.column_data[i]);
    }
    out += "])";
}

Result<LogColumn> read_log_column(const ron::Value& v) {
    // A `Custom` compound with a body is handled before the unit-variant read, which takes bare
    // names only.
    if (v.kind == ron::Value::Kind::Compound && v.text == "Custom") {
        if (!v.has_body || v.named || v.items.size() != 1)
            return ron::error_at(v.pos, "a `Custom` column takes its name: Custom(\"name\")");
        RON_LET(name, ron::as_string(v.items.front()));
        return LogColumn::custom(std::move(name));
    }
    RON_LET(index,
            ron::as_unit_variant(v, "LogColumn", {"Line", "Matches", "Timestamp", "Actions", "Content", "Custom"}));
    // `Custom` is in the names list only so the indices match the enum. A bare `Custom` without a
    // name is rejected.
    if (index == LogColumn::Custom) return ron::error_at(v.pos, "a `Custom` column takes its name: Custom(\"name\")");
    // The index equals the enum value because the names list follows the enum order.
    return LogColumn(static_cast<LogColumn::Kind>(index));
}

Result<LogType> read_log_type(const ron::Value& v) {
    RON_LET(index, ron::as_unit_variant(v, "LogType", {"All", "K8s", "File"}));
    return static_cast<LogType>(index);
}

Result<CustomColumnData> read_custom_column_data(const ron::Value& v) {
    RON_LET(rec, ron::RecordReader::open(v, "CustomColumnData", {"CustomColumnData"}));
    CustomColumnData data;
    if (const ron::Value* id = rec.find("id")) {
        RON_LET(text, ron::as_string(*id));
        const auto uuid = Uuid::parse(text);
        // The error points at the id's own position in the text.
        if (!uuid) return ron::error_at(id->pos, fmt::format("`{}` is not a UUID", text));
        data.id = *uuid;
    }
    RON_LET(ty, rec.require("ty"));
    RON_LET(column, read_log_column(*ty));
    data.ty = std::move(column);
    RON_LET(visible, rec.require("visible"));
    RON_LET(visible_value, ron::as_bool(*visible));
    data.visible = visible_value;
    // An absent facet or `None` leaves the default in `data.facet`.
    if (const ron::Value* facet = rec.find("facet")) {
        RON_LET(inner, ron::as_option(*facet));
        if (inner) {
            RON_LET(facet_value, ron::as_bool(*inner));
            data.facet = facet_value;
        }
    }
    // Without `log_type` the default type stays.
    if (const ron::Value* log_type = rec.find("log_type")) {
        RON_LET(type, read_log_type(*log_type));
        data.log_type = type;
    }
    RON_LET(is_default, rec.require("is_default"));
    RON_LET(is_default_value, ron::as_bool(*is_default));
    data.is_default = is_default_value;
    RON_LET(name, rec.require("name"));
    RON_LET(name_value, ron::as_string(*name));
    data.name = std::move(name_value);
    return data;
}

Result<CustomColumnConfig> read_custom_column_config(const ron::Value& v) {
    RON_LET(rec, ron::RecordReader::open(v, "CustomColumnConfig", {"CustomColumnConfig"}));
    CustomColumnConfig config;
    RON_LET(name, rec.require("name"));
    RON_LET(name_value, ron::as_string(*name));
    config.name = std::move(name_value);
    RON_LET(regex, rec.require("regex"));
    RON_LET(regex_value, ron::as_string(*regex));
    config.regex = std::move(regex_value);
    if (const ron::Value* version = rec.find("version")) {
        // The range check keeps the value within uint16_t, so the cast below keeps it unchanged.
        RON_LET(version_value, ron::as_int(*version, 0, UINT16_MAX));
        config.version = static_cast<uint16_t>(version_value);
    }
    RON_LET(columns, rec.require("column_data"));
    RON_LET(items, ron::as_list(*columns));
    config.column_data.reserve(items->size());
    // One unreadable column rejects the whole configuration.
    for (const ron::Value& item : *items) {
        RON_LET(data, read_custom_column_data(item));
        config.column_data.push_back(std::move(data));
    }
    return config;
}

}  // namespace trelvan
