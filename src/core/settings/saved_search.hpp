#pragma once

#include <mutex>  // core/logs/search.hpp uses std::unique_lock without including it
#include <string>

#include "core/base/color.hpp"
#include "core/base/regex.hpp"
#include "core/base/result.hpp"
#include "core/base/uuid.hpp"
#include "core/logs/search.hpp"
#include "core/settings/ron.hpp"

namespace trelvan {

// A search the user keeps between runs.
struct SavedSearch {
    Uuid id{};
    std::string name{};
    Regex query;
    Color32 color{};
    char32_t icon = kSearchIcon;
    // Stored as `default`: a search made from it opens with every new log.
    bool is_default = false;
    // The row is being edited in the saved searches table; never stored.
    bool edit_mode = false;

    friend bool operator==(const SavedSearch&, const SavedSearch&) = default;
};

// A live search with a fresh id (so every conversion gives another one), the query, name, icon and colour copied.
SearchPtr search_from_saved_search(const SavedSearch& saved);

void write_ron(std::string& out, const SavedSearch& search);
void write_ron(std::string& out, Color32 color);
// The query must compile; its engine's message is the error otherwise.
Result<SavedSearch> read_saved_search(const ron::Value& v);
Result<Color32> read_color(const ron::Value& v);

}  // namespace trelvan
