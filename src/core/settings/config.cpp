/*
 * Converts `AppConfig` to and from compact RON text and loads or saves it through storage. Writing
 * builds one string, field by field, in declaration order. Reading opens the `AppConfig` record
 * and runs a table of per-field readers. `from_ron` stops at the first bad field, while
 * `from_ron_keeping` records each bad field and leaves its new-settings value. `load` picks
 * between defaults and the stored text, reports problems, keeps the old file aside when something
 * was wrong, and migrates other versions.
 */
#include "core/settings/config.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/settings/storage.hpp"

namespace trelvan::config {

std::vector<SavedSearch> default_saved_searches() {
    std::vector<SavedSearch> searches;
    // Every call makes new ids, so `migrate` matches built-ins by name rather than by id.
    searches.push_back(SavedSearch{.id = Uuid::new_v4(),
                                   .name = "Errors",
                                   .query = Regex::must(R"(.*\s((?i)error|fatal|failed(?-i))\s.*)"),
                                   .color = Color32{233, 64, 64, 255},
                                   .icon = U'\u23FA',
                                   .is_default = true});
    searches.push_back(SavedSearch{.id = Uuid::new_v4(),
                                   .name = "Warnings",
                                   .query = Regex::must(R"(.*\s((?i)warn(?-i))\s.*)"),
                                   .color = Color32{255, 136, 68, 255},
                                   .icon = U'\u23FA',
                                   .is_default = false});
    return searches;
}

AppConfig new_settings() {
    AppConfig config;
    config.version = kSchemaVersion;
    config.saved_searches = default_saved_searches();
    config.theme = TrelvanTheme::Light;
    return config;
}

std::string to_ron(const AppConfig& config) {
    std::string out = "(version:";
    // Example: version 1 writes `(version:Some(1)`, and no version writes `(version:None`.
    out += config.version ? fmt::format("Some({})", *config.version) : "None";
    out += ",saved_searches:[";
    for (size_t i = 0; i < config.saved_searches.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_ron(out, config.saved_searches[i]);
    }
    out += "],context:";
    if (config.context) {
        out += "Some(";
        ron::write_str(out, *config.context);
        out.push_back(')');
    } else {
        out += "None";
    }
    out += ",suppress_version_check:";
    if (config.suppress_version_check) {
        out += "Some([";
        bool first = true;
        // An unordered_set has no fixed iteration order, so the written order of versions may
        // differ between saves of equal settings.
        for (const auto& version : *config.suppress_version_check) {
            if (!first) out.push_back(',');
            first = false;
            ron::write_str(out, version);
        }
        out += "])";
    } else {
        out += "None";
    }
    // Any theme other than Dark is written as Light.
    out += config.theme == TrelvanTheme::Dark ? ",theme:Dark" : ",theme:Light";
    out += ",custom_column_config:";
    if (config.custom_column_config) {
        out += "Some({";
        bool first = true;
        // The std::map iterates in id order, so equal column sets always write the same text.
        for (const auto& [id, set] : *config.custom_column_config) {
            if (!first) out.push_back(',');
            first = false;
            ron::write_str(out, id);
            out.push_back(':');
            write_ron(out, set);
        }
        out += "})";
    } else {
        out += "None";
    }
    out += ",proxy_config:";
    if (config.proxy_config) {
        out += config.proxy_config->use_proxy ? "Some((use_proxy:true,proxy_url:" : "Some((use_proxy:false,proxy_url:";
        ron::write_str(out, config.proxy_config->proxy_url);
        out += "))";
    } else {
        out += "None";
    }
    out.push_back(')');
    return out;
}

namespace {

Result<ProxyConfig> read_proxy_config(const ron::Value& v) {
    RON_LET(rec, ron::RecordReader::open(v, "ProxyConfig", {"ProxyConfig"}));
    RON_LET(use_proxy, rec.require("use_proxy"));
    RON_LET(use_proxy_value, ron::as_bool(*use_proxy));
    RON_LET(proxy_url, rec.require("proxy_url"));
    RON_LET(proxy_url_value, ron::as_string(*proxy_url));
    return ProxyConfig{use_proxy_value, std::move(proxy_url_value)};
}

// The value inside Some, nullptr for None or an absent key.
Result<const ron::Value*> optional_field(const ron::RecordReader& rec, std::string_view key) {
    // A missing key and `None` both give nullptr, so a file written before a field existed reads
    // as if the field were None.
    const ron::Value* v = rec.find(key);
    if (!v) return nullptr;
    return ron::as_option(*v);
}

Status read_version(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(version, optional_field(rec, "version"));
    std::optional<int32_t> value;
    if (version) {
        // The value must fit int32, and any other number is an error.
        RON_LET(n, ron::as_int(*version, INT32_MIN, INT32_MAX));
        value = static_cast<int32_t>(n);
    }
    // The field is assigned only after its whole value has read, so a failure leaves the previous
    // value.
    config.version = value;
    return {};
}

Status read_saved_searches(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(searches, rec.require("saved_searches"));
    RON_LET(search_items, ron::as_list(*searches));
    std::vector<SavedSearch> list;
    list.reserve(search_items->size());
    for (const ron::Value& item : *search_items) {
        RON_LET(search, read_saved_search(item));
        list.push_back(std::move(search));
    }
    // One unreadable search rejects the whole list, and the list already in `config` stays.
    config.saved_searches = std::move(list);
    return {};
}

Status read_context(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(context, optional_field(rec, "context"));
    std::optional<std::string> value;
    if (context) {
        RON_LET(text, ron::as_string(*context));
        value = std::move(text);
    }
    config.context = std::move(value);
    return {};
}

Status read_suppressed(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(suppressed, optional_field(rec, "suppress_version_check"));
    std::optional<std::unordered_set<std::string>> value;
    if (suppressed) {
        RON_LET(items, ron::as_list(*suppressed));
        // Duplicate version texts collapse into one set entry.
        auto& set = value.emplace();
        for (const ron::Value& item : *items) {
            RON_LET(text, ron::as_string(item));
            set.insert(std::move(text));
        }
    }
    config.suppress_version_check = std::move(value);
    return {};
}

Status read_theme(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(theme, rec.require("theme"));
    // The names list must follow the enum order, Dark=0 and Light=1, because the index is cast
    // straight to the enum.
    RON_LET(theme_index, ron::as_unit_variant(*theme, "TrelvanTheme", {"Dark", "Light"}));
    config.theme = static_cast<TrelvanTheme>(theme_index);
    return {};
}

Status read_column_sets(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(column_sets, optional_field(rec, "custom_column_config"));
    std::optional<std::map<std::string, CustomColumnConfig>> value;
    if (column_sets) {
        RON_LET(entries, ron::as_map(*column_sets));
        auto& sets = value.emplace();
        // The map comes back as alternating keys and values. Example: four items give the pairs
        // (0,1) and (2,3). A trailing unpaired item is skipped by the i+1 check.
        for (size_t i = 0; i + 1 < entries->size(); i += 2) {
            RON_LET(id, ron::as_string((*entries)[i]));
            RON_LET(set, read_custom_column_config((*entries)[i + 1]));
            // A repeated id keeps its last value.
            sets.insert_or_assign(std::move(id), std::move(set));
        }
    }
    config.custom_column_config = std::move(value);
    return {};
}

Status read_proxy(const ron::RecordReader& rec, AppConfig& config) {
    RON_LET(proxy, optional_field(rec, "proxy_config"));
    std::optional<ProxyConfig> value;
    if (proxy) {
        RON_LET(proxy_value, read_proxy_config(*proxy));
        value = std::move(proxy_value);
    }
    config.proxy_config = std::move(value);
    return {};
}

// Each reader sets its field only when the field reads whole.
struct FieldReader {
    std::string_view name;
    Status (*read)(const ron::RecordReader&, AppConfig&);
};
// The table order is the reading order and so the order in which errors are listed in `rejected`.
constexpr FieldReader kFieldReaders[] = {
    {"version", read_version},    {"saved_searches", read_saved_searches},
    {"context", read_context},    {"suppress_version_check", read_suppressed},
    {"theme", read_theme},        {"custom_column_config", read_column_sets},
    {"proxy_config", read_proxy},
};

Result<AppConfig> read_app_config(const ron::Value& v) {
    RON_LET(rec, ron::RecordReader::open(v, "AppConfig", {"AppConfig"}));
    AppConfig config;
    // Here the first failing field ends the whole read.
    for (const FieldReader& field : kFieldReaders) RON_TRY(field.read(rec, config));
    return config;
}

}  // namespace

Result<AppConfig> from_ron(std::string_view text) {
    RON_LET(value, ron::parse(text));
    return read_app_config(value);
}

void migrate(AppConfig& config) {
    std::unordered_map<std::string, Color32> builtin_colors;
    // Each built-in's name is mapped to its built-in colour.
    for (const auto& search : default_saved_searches()) builtin_colors.emplace(search.name, search.color);
    for (auto& search : config.saved_searches) {
        const auto it = builtin_colors.find(search.name);
        // Any saved search named like a built-in, such as a user's own "Errors", takes the
        // built-in colour whatever its stored one was.
        if (it != builtin_colors.end()) search.color = it->second;
    }
    config.version = kSchemaVersion;
}

Result<AppConfig> from_ron_keeping(std::string_view text, std::vector<FieldError>& rejected) {
    RON_LET(value, ron::parse(text));
    RON_LET(rec, ron::RecordReader::open(value, "AppConfig", {"AppConfig"}));
    // Starting from new settings means an unreadable field keeps its default. Example: a bad theme
    // stays Light.
    AppConfig config = new_settings();
    for (const FieldReader& field : kFieldReaders)
        if (Status read = field.read(rec, config); !read) rejected.push_back({field.name, read.message()});
    return config;
}

AppConfig load(const storage::Storage* storage) {
    return load(storage, nullptr);
}

AppConfig load(const storage::Storage* storage, std::optional<std::string>* problem) {
    // Without storage the defaults are returned, with no problem reported.
    if (!storage) return new_settings();
    // The file is put aside only when a problem is found, not on every load.
    const auto kept_as = [&] {
        const auto backup = storage->keep_file_aside();
        return backup ? fmt::format("; the old file is kept as {}", backup->string()) : std::string();
    };
    // "app.ron" is used only to name the file in the message when storage reports no path.
    const std::string file = storage->file_path() ? storage->file_path()->string() : std::string("app.ron");
    if (const auto failure = storage->read_failure()) {
        if (problem)
            *problem = fmt::format("The settings file {} could not be read ({}). Default settings are in use{}.", file,
                                   *failure, kept_as());
        return new_settings();
    }
    const auto text = storage->get(kStorageKey);
    // No stored text means a first run, so defaults are returned with no problem and no file kept
    // aside.
    if (!text) return new_settings();
    std::vector<FieldError> rejected;
    auto config = from_ron_keeping(*text, rejected);
    const auto log = logging::get(storage::kLogTarget);
    if (!config) {
        SPDLOG_LOGGER_WARN(log, "Failed to decode RON: {}", config.message());
        // The rejected text may come from a newer version of the program: keep a copy of the file before this
        // run's first save replaces it.
        const std::string kept = kept_as();
        if (problem)
            *problem = fmt::format("The settings in {} could not be read ({}). Default settings are in use{}.", file,
                                   config.message(), kept);
        return new_settings();
    }
    if (!rejected.empty()) {
        std::string reasons;
        std::string fields;
        for (const FieldError& e : rejected) {
            SPDLOG_LOGGER_WARN(log, "Failed to decode RON: {}: {}", e.field, e.message);
            reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : "; ", e.field, e.message);
            fields += fmt::format("{}{}", fields.empty() ? "" : ", ", e.field);
        }
        const std::string kept = kept_as();
        if (problem)
            *problem = fmt::format("Some settings in {} could not be read ({}). The defaults are in use for {}{}.",
                                   file, reasons, fields, kept);
    }
    // A missing version also differs from the current one, so such files are migrated too.
    if (config->version != kSchemaVersion) migrate(*config);
    return std::move(*config);
}

void save(const AppConfig& config, storage::Storage& storage) {
    storage.set(kStorageKey, to_ron(config));
}

}  // namespace trelvan::config
