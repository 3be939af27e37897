#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/base/color.hpp"
#include "core/base/regex.hpp"
#include "core/base/uuid.hpp"

namespace trelvan {

// The glyph of a search made from the search box.
inline constexpr char32_t kSearchIcon = U'\u23FA';

// One live search of one log. `query` and `id` never change; name, icon and colour sit behind the
// search's own lock because a findings window edits them in place.
class Search {
public:
    Search(Uuid id, std::string name, Regex query, char32_t icon, Color32 color)
        : query(std::move(query)), id(id), name_(std::move(name)), icon_(icon), color_(color) {}

    const Regex query;
    const Uuid id;

    std::string name() const {
        std::shared_lock lock(mutex_);
        return name_;
    }
    char32_t icon() const {
        std::shared_lock lock(mutex_);
        return icon_;
    }
    Color32 color() const {
        std::shared_lock lock(mutex_);
        return color_;
    }
    void set_name(std::string name) {
        std::unique_lock lock(mutex_);
        name_ = std::move(name);
    }
    void set_color(Color32 color) {
        std::unique_lock lock(mutex_);
        color_ = color;
    }

    // Equality and hashing use the id only.
    friend bool operator==(const Search& a, const Search& b) { return a.id == b.id; }

private:
    mutable std::shared_mutex mutex_;
    std::string name_;
    char32_t icon_;
    Color32 color_;
};

using SearchPtr = std::shared_ptr<Search>;
using WeakSearch = std::weak_ptr<Search>;

// Hash and equality of shared searches by id, for maps keyed by search.
struct SearchPtrHash {
    size_t operator()(const SearchPtr& s) const noexcept { return std::hash<Uuid>{}(s->id); }
};
struct SearchPtrEq {
    bool operator()(const SearchPtr& a, const SearchPtr& b) const noexcept { return a->id == b->id; }
};

}  // namespace trelvan
