#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/result.hpp"
#include "core/settings/custom_column_config.hpp"
#include "core/settings/saved_search.hpp"

namespace trelvan {

namespace storage {
class Storage;
}

enum class TrelvanTheme : uint8_t { Dark, Light };

struct ProxyConfig {
    bool use_proxy = false;
    std::string proxy_url{};

    friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

// Everything kept between runs.
struct AppConfig {
    // Schema version; anything but the current one is migrated on load.
    std::optional<int32_t> version;
    std::vector<SavedSearch> saved_searches;
    std::optional<std::string> context;
    // Versions the user chose to skip in the update notice.
    std::optional<std::unordered_set<std::string>> suppress_version_check;
    TrelvanTheme theme = TrelvanTheme::Light;
    // Custom column sets by id text.
    std::optional<std::map<std::string, CustomColumnConfig>> custom_column_config;
    std::optional<ProxyConfig> proxy_config;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

namespace config {

inline constexpr int32_t kSchemaVersion = 1;
// The key of the settings text in the window shell's storage.
inline constexpr std::string_view kStorageKey = "config";

// The two built-in searches ("Errors", "Warnings"), each with a fresh id.
std::vector<SavedSearch> default_saved_searches();
// What a first run starts with.
AppConfig new_settings();

// The compact one-line stored text.
std::string to_ron(const AppConfig& config);
// Reads a stored text as it stands, without migrating it.
Result<AppConfig> from_ron(std::string_view text);
// A top-level field that could not be read, with the reader's error (led by its line and column).
struct FieldError {
    std::string_view field;
    std::string message;
};
// Reads every top-level field that reads on its own and gives the others their new-settings values, each listed
// in `rejected`. An error only when the text is not an AppConfig record at all.
Result<AppConfig> from_ron_keeping(std::string_view text, std::vector<FieldError>& rejected);
// Gives the built-in searches' colours to saved searches of the same names and sets the current version.
void migrate(AppConfig& config);

// The settings in the storage, migrated; new settings when there are none or they cannot be read, and for each
// top-level field that cannot be read. The file is then kept aside, and `problem` (when given) says what was
// wrong, what is at its defaults and where the old file is kept.
AppConfig load(const storage::Storage* storage);
AppConfig load(const storage::Storage* storage, std::optional<std::string>* problem);
void save(const AppConfig& config, storage::Storage& storage);

}  // namespace config
}  // namespace trelvan
