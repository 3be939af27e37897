#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace re2 {
class RE2;
}

namespace trelvan {

// A compiled regular expression (RE2: linear time for any pattern). Cheap to copy: copies share the
// compiled program. Accepts both `(?<name>...)` and `(?P<name>...)` for named groups.
class Regex {
public:
    struct Span {
        size_t start = 0;
        size_t end = 0;
    };

    static Result<Regex> compile(std::string_view pattern);
    // For built-in patterns that cannot fail; stops the program with "Invalid regex" otherwise.
    static Regex must(std::string_view pattern);

    // The pattern as the user wrote it.
    const std::string& source() const;

    // True when the pattern matches anywhere in text.
    bool is_match(std::string_view text) const;
    // Leftmost match at or after byte offset `from`.
    std::optional<Span> find(std::string_view text, size_t from = 0) const;
    // Every non-overlapping match, left to right (an empty match advances by one character).
    std::vector<Span> find_all(std::string_view text) const;
    // Groups of the leftmost match: index 0 is the whole match; an unmatched group is nullopt.
    std::optional<std::vector<std::optional<Span>>> captures(std::string_view text) const;
    // The same into `groups`, whose room a caller matching many texts keeps; false (groups untouched) without
    // a match.
    bool captures(std::string_view text, std::vector<std::optional<Span>>& groups) const;

    // Number of capture groups (not counting the whole match).
    int group_count() const;
    // Names of the named groups in the order they appear in the pattern.
    const std::vector<std::string>& group_names() const;
    // Group index of each entry of group_names().
    const std::vector<int>& group_indices() const;

    friend bool operator==(const Regex& a, const Regex& b) { return a.source() == b.source(); }

private:
    const re2::RE2& engine() const;
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// Rewrites `(?<name>` into `(?P<name>` outside character classes and escapes.
std::string normalize_group_syntax(std::string_view pattern);

}  // namespace trelvan
