#include "logview/regex_helper.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace trelvan::logview::regex_helper {
namespace {

constexpr size_t kTokensPerSample = 5;
// Stands in for a blank inside a bracketed part, so the part stays one word.
constexpr std::string_view kBlankMark = "_#_#_#_";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `i` and its length in bytes; an invalid byte counts as one byte that is not white space.
std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80) return {b, 1};
    if ((b & 0xE0) == 0xC0 && cont(1)) return {(char32_t(b & 0x1F) << 6) | at(1), 2};
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) return {(char32_t(b & 0x0F) << 12) | (at(1) << 6) | at(2), 3};
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
        return {(char32_t(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3), 4};
    return {0xFFFD, 1};
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(s, pos, hit - pos);
        out.append(to);
    }
    out.append(s, pos);
    s = std::move(out);
}

std::string group(const std::string& name, const std::string& pattern) {
    return "(?<" + name + ">" + pattern + ")";
}

// Each preset anchored to a whole word, and to a word's end (the first group may start inside its word).
struct AnchoredPresets {
    std::vector<Regex> whole;
    std::vector<Regex> word_end;
};

const AnchoredPresets& anchored_presets() {
    static const AnchoredPresets anchored = [] {
        AnchoredPresets a;
        for (const LogPattern& p : presets()) {
            a.whole.push_back(Regex::must("^(?:" + p.regex.source() + ")$"));
            a.word_end.push_back(Regex::must("(?:" + p.regex.source() + ")$"));
        }
        return a;
    }();
    return anchored;
}

// The expression of one group per chosen preset, then the rest of the line.
GeneratedRegex build_expression(const std::vector<size_t>& chosen) {
    const std::vector<LogPattern>& kinds = presets();
    GeneratedRegex out;
    std::unordered_map<std::string, size_t> uses;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const LogPattern& kind = kinds[chosen[i]];
        const size_t n = ++uses[kind.name];
        const std::string name = n == 1 ? kind.name : kind.name + std::to_string(n);
        if (kind.facet || kind.visible) out.infos.push_back(RegexInfo{name, kind.facet, kind.visible});
        out.regex += (i ? R"(\s+)" : "") + group(name, kind.regex.source());
    }
    // The separator is optional, so a line of no more words than groups still matches with an empty message.
    out.regex += (chosen.empty() ? "" : R"(\s*)") + group("Message", ".*");
    return out;
}

// The expression with its first group in the sample's first word: with the message's separator optional, a
// match starting further on would fit the words to the wrong groups.
Result<Regex> from_first_word(const GeneratedRegex& generated) {
    return Regex::compile(R"(^\s*\S*?(?:)" + generated.regex + ")");
}

size_t count_matched(const Regex& regex, const std::vector<std::string>& samples) {
    return static_cast<size_t>(
        std::count_if(samples.begin(), samples.end(), [&](const std::string& s) { return regex.is_match(s); }));
}

// A preset that matched only inside a word ("info" in "level=info") makes the built expression miss the
// line it came from. Such a word gets the first preset that matches it whole, in every sample the expression
// misses; positions[i] is the word position of group i, words[s][p] word p of sample s.
std::vector<size_t> mend_word_kinds(std::vector<size_t> chosen, const std::vector<size_t>& positions,
                                    const std::vector<std::vector<std::string>>& words,
                                    const std::vector<size_t>& missed) {
    const AnchoredPresets& anchored = anchored_presets();
    for (size_t i = 0; i < chosen.size(); ++i) {
        const size_t pos = positions[i];
        const Regex& fit = i == 0 ? anchored.word_end[chosen[i]] : anchored.whole[chosen[i]];
        const bool breaks = std::any_of(missed.begin(), missed.end(), [&](size_t s) {
            return pos < words[s].size() && !fit.is_match(words[s][pos]);
        });
        if (!breaks) continue;
        for (size_t k = 0; k < anchored.whole.size(); ++k)
            if (std::all_of(missed.begin(), missed.end(), [&](size_t s) {
                    return pos >= words[s].size() || anchored.whole[k].is_match(words[s][pos]);
                })) {
                chosen[i] = k;
                break;
            }
    }
    return chosen;
}

}  // namespace

LogPattern LogPattern::create(std::string name, std::string_view pattern, bool facet, bool visible) {
    return LogPattern{Regex::must(pattern), std::move(name), facet, visible};
}

const std::vector<LogPattern>& presets() {
    static const std::vector<LogPattern> list = {
        LogPattern::create("Date", R"(\d{4}-\d{2}-\d{2}\S*)", false, false),
        LogPattern::create("Date", R"(\d{2}/\d{2}/\d{4}\S*)", false, false),
        LogPattern::create("Date", R"(\d{2}\.\d{2}\.\d{4}\S*)", false, false),
        LogPattern::create("Time", R"(\d{2}:\d{2}:\d{2}\S*)", false, false),
        LogPattern::create("Time", R"(\d{1,2}:\d{2} (AM|PM))", false, false),
        LogPattern::create("Level", R"((?i)INFO|WARN|ERROR|DEBUG|TRACE)", true, true),
        LogPattern::create("Email", R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})", false, false),
        LogPattern::create("IpAddress", R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b)",
                           false, false),
        LogPattern::create("HttpMethod", R"(GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)", true, true),
        LogPattern::create("Url", R"(https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*)", false, false),
        LogPattern::create("Hex", R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})", false, false),
        LogPattern::create("Brackets", R"(\[.*\])", false, false),
        LogPattern::create("Number", R"(\d+)", false, false),
        LogPattern::create("String", R"(\w+\S*)", false, false),
        LogPattern::create("Other", R"(\S+)", false, false),
    };
    return list;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        const auto [c, len] = decode(text, i);
        if (is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

Result<GeneratedRegex> generate_column_regex(const std::vector<std::string>& samples) {
    static const std::vector<Regex> protecting = {Regex::must(R"(\[.*\])")};
    const std::vector<LogPattern>& kinds = presets();

    // Per word position, how often each preset won there.
    std::map<size_t, std::unordered_map<size_t, size_t>> wins;
    std::vector<std::vector<std::string>> words(samples.size());  // the counted words, blanks put back
    for (size_t si = 0; si < samples.size(); ++si) {
        std::string s = samples[si];
        std::vector<std::pair<std::string, std::string>> protected_parts;  // (marked, original)
        for (const Regex& p : protecting) {
            const std::string copy = s;
            for (const Regex::Span& m : p.find_all(copy)) {
                const std::string original = copy.substr(m.start, m.end - m.start);
                std::string marked = original;
                replace_all(marked, " ", kBlankMark);
                replace_all(s, original, marked);
                protected_parts.emplace_back(std::move(marked), original);
            }
        }
        const std::vector<std::string_view> split = split_whitespace(s);
        for (size_t pos = 0; pos < split.size() && pos < kTokensPerSample; ++pos) {
            std::string token(split[pos]);
            for (const auto& [marked, original] : protected_parts) replace_all(token, marked, original);
            for (size_t k = 0; k < kinds.size(); ++k)
                if (kinds[k].regex.is_match(token)) {
                    ++wins[pos][k];
                    break;
                }
            words[si].push_back(std::move(token));
        }
    }

    std::vector<size_t> chosen;
    std::vector<size_t> positions;
    for (const auto& [pos, counts] : wins) {
        const auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first > b.first;
        });
        chosen.push_back(best->first);
        positions.push_back(pos);
    }
    GeneratedRegex built = build_expression(chosen);
    auto compiled = from_first_word(built);
    if (!compiled) return Error{compiled.error().message};

    std::vector<size_t> missed;
    for (size_t si = 0; si < samples.size(); ++si)
        if (!compiled.value().is_match(samples[si])) missed.push_back(si);
    if (missed.empty()) return built;
    GeneratedRegex mended = build_expression(mend_word_kinds(chosen, positions, words, missed));
    auto mended_compiled = from_first_word(mended);
    // Where no choice of kinds helps, the first result stands.
    if (mended_compiled && count_matched(mended_compiled.value(), samples) > samples.size() - missed.size())
        return mended;
    return built;
}

}  // namespace trelvan::logview::regex_helper
