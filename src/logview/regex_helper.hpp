#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/regex.hpp"
#include "core/base/result.hpp"

namespace trelvan::logview::regex_helper {

// A named kind of word the generator recognises, and whether its column becomes a facet and is shown.
struct LogPattern {
    Regex regex;
    std::string name;
    bool facet = false;
    bool visible = false;

    static LogPattern create(std::string name, std::string_view pattern, bool facet, bool visible);
};

// A generated group whose kind asks for a facet or a shown column.
struct RegexInfo {
    std::string name;
    bool facet = false;
    bool visible = false;
    friend bool operator==(const RegexInfo&, const RegexInfo&) = default;
};

struct GeneratedRegex {
    std::string regex;
    std::vector<RegexInfo> infos;
};

// The kinds in the order they are tried: the first that matches a word wins.
const std::vector<LogPattern>& presets();

// An expression with one named group per kind of the first five words of the samples, then a "Message" group
// for the rest of the line.
Result<GeneratedRegex> generate_column_regex(const std::vector<std::string>& samples);

// The words of a text split at any run of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace trelvan::logview::regex_helper
