#include "core/logs/log_processor.hpp"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/base/logging.hpp"
#include "core/base/util.hpp"

namespace trelvan::log_processor {

const Regex& log_line_pattern() {
    static const Regex pattern = Regex::must(kLogLinePattern);
    return pattern;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s, size_t pos, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!is_digit(s[pos + i])) return false;
    return true;
}

// Bytes of the character at `pos` that the engine's "any character" consumes. The engine checks UTF-8
// leniently (overlong forms after E0/F0 and code points past U+10FFFF after F4 pass) and matches nothing
// at a line feed, a stray byte or a cut sequence: 0 there.
size_t any_char_len(std::string_view s, size_t pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return c == '\n' ? 0 : 1;
    size_t n;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    else return 0;
    if (pos + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 0;
    return n;
}

// Where `.*` that starts at `pos` stops. Runs of ASCII without a line feed are skipped eight bytes at a time.
size_t any_run_end(std::string_view s, size_t pos) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    while (pos < s.size()) {
        if (s.size() - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, s.data() + pos, 8);
            const uint64_t lf = word ^ (kOnes * '\n');
            if (((word | ((lf - kOnes) & ~lf)) & kHigh) == 0) {
                pos += 8;
                continue;
            }
        }
        const size_t n = any_char_len(s, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The pattern anchored at `i`: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z\s
std::optional<LogLineSplit> match_at(std::string_view s, size_t i) {
    if (s.size() - i < 31) return std::nullopt;
    if (!all_digits(s, i, 4) || s[i + 4] != '-' || !all_digits(s, i + 5, 2) || s[i + 7] != '-' ||
        !all_digits(s, i + 8, 2) || s[i + 10] != 'T' || !all_digits(s, i + 11, 2) || s[i + 13] != ':' ||
        !all_digits(s, i + 14, 2) || s[i + 16] != ':' || !all_digits(s, i + 17, 2))
        return std::nullopt;
    const size_t dot = any_char_len(s, i + 19);
    if (dot == 0) return std::nullopt;
    const size_t frac = i + 19 + dot;
    if (frac + 11 > s.size() || !all_digits(s, frac, 9) || s[frac + 9] != 'Z' || !is_space(s[frac + 10]))
        return std::nullopt;
    LogLineSplit out;
    out.timestamp_start = i;
    out.timestamp_end = frac + 10;
    out.data_start = frac + 11;
    out.data_end = any_run_end(s, out.data_start);
    return out;
}

// The usual line begins with its timestamp in the one form a record rebuilds, followed by a whitespace
// character. Read in one pass, such a line gives what split_log_line and DateTime::parse_rfc3339 give, and
// whether it is that stamp, a blank and the content; any other line gives nothing.
struct LeadingStamp {
    std::optional<DateTime> date_time;  // absent where the fields name no instant (the line keeps its text)
    size_t data_end = 0;
    bool stamped_line = false;
};

std::optional<LeadingStamp> leading_stamp(std::string_view s) {
    constexpr size_t kStamp = 30;
    if (s.size() <= kStamp || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || s[29] != 'Z' || !is_space(s[kStamp]))
        return std::nullopt;
    bool digits = true;
    auto number = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned d = unsigned(static_cast<unsigned char>(s[at + i])) - '0';
            digits &= d <= 9;
            v = v * 10 + d;
        }
        return v;
    };
    const uint32_t year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
                   minute = number(14, 2), second = number(17, 2), nanos = number(20, 9);
    if (!digits) return std::nullopt;
    LeadingStamp out;
    out.data_end = any_run_end(s, kStamp + 1);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60)
        return out;
    // A leap second is the fraction past 1e9 of second 59, as the parser keeps it.
    const bool leap = second == 60;
    out.date_time = DateTime::from_secs(days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 +
                                            int64_t(minute) * 60 + (leap ? 59 : second),
                                        leap ? nanos + 1'000'000'000u : nanos);
    out.stamped_line = out.date_time && !leap && s[kStamp] == ' ' && out.data_end == s.size();
    return out;
}

}  // namespace

std::optional<LogLineSplit> split_log_line(std::string_view line) {
    if (line.size() < 31) return std::nullopt;
    for (size_t i = 0; i + 31 <= line.size(); ++i) {
        if (!is_digit(line[i])) continue;
        if (auto m = match_at(line, i)) return m;
    }
    return std::nullopt;
}

PreparedLine prepare_log_line(std::string_view line, const LineSourcePtr& source,
                              const std::vector<SearchPtr>& searches) {
    // The description is kept by the thread, so that its match list grows once and not once per line.
    thread_local LogData::Init init;
    init.matches.clear();
    uint64_t matched = 0;
    // The line as read is what the record gives back as its search text.
    for (size_t i = 0; i < searches.size(); ++i) {
        if (!searches[i]->query.is_match(line)) continue;
        init.matches.emplace_back(searches[i]);
        if (i < kMatchBits) matched |= uint64_t(1) << i;
    }
    init.content = line;
    init.timestamp.reset();
    init.date_time.reset();
    init.stamped_line = false;
    if (const auto stamp = leading_stamp(line)) {
        if (stamp->date_time) {
            init.timestamp = stamp->date_time->timestamp_nanos().value_or(0);
            init.date_time = stamp->date_time;
            init.content = line.substr(31, stamp->data_end - 31);
            init.stamped_line = stamp->stamped_line;
        }
    } else if (auto split = split_log_line(line)) {
        const std::string_view ts = line.substr(split->timestamp_start, split->timestamp_end - split->timestamp_start);
        if (auto dt = DateTime::parse_rfc3339(ts)) {
            init.timestamp = dt->timestamp_nanos().value_or(0);
            init.date_time = *dt;
            init.content = line.substr(split->data_start, split->data_end - split->data_start);
        }
    }
    init.id_bits = random_u64();
    PreparedLine p;
    p.own_timestamp = init.timestamp.has_value();
    p.matched = matched;
    p.record = LogData::create(init, source, line);
    init.matches.clear();  // the searches are not held past the record's making
    return p;
}

PreparedLine prepare_raw_log_data(RawLogLine raw, const std::vector<SearchPtr>& searches) {
    return prepare_log_line(raw.line, raw.source, searches);
}

LogDataPtr finish_raw_log_data(PreparedLine p, std::optional<int64_t>& last_timestamp) {
    if (p.own_timestamp) {
        last_timestamp = p.record->timestamp();
    } else if (last_timestamp) {
        p.record->carry_timestamp(*last_timestamp);
    }
    return std::move(p.record);
}

LogDataPtr process_raw_log_data(RawLogLine raw, std::optional<int64_t>& last_timestamp, const SharedSearchSvc& svc) {
    PreparedLine prepared;
    {
        auto service = svc->read();
        prepared = prepare_raw_log_data(std::move(raw), service->searches);
    }
    return finish_raw_log_data(std::move(prepared), last_timestamp);
}

void extract_custom_column_data(LogData& line, const Regex& pattern) {
    // Buffers kept by the thread: a column set is applied to every line of a log in one go.
    thread_local std::vector<std::optional<Regex::Span>> groups;
    thread_local std::vector<std::pair<std::string_view, std::string_view>> values;
    const std::string_view content = line.content();
    if (!pattern.captures(content, groups)) return;
    const auto& names = pattern.group_names();
    const auto& indices = pattern.group_indices();
    values.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& span = groups[size_t(indices[i])];
        if (!span) continue;
        values.emplace_back(names[i], content.substr(span->start, span->end - span->start));
    }
    line.set_columns(values);
}

void count_facet_values(const LogData& line, const std::set<std::string>& facet_columns, FacetCounts& counts,
                        uint32_t times) {
    line.with_columns([&](const LogColumns& columns) {
        for (const auto& name : facet_columns) {
            auto value = columns.get(name);
            if (!value) continue;
            auto col = counts.find(name);
            if (col == counts.end()) col = counts.emplace(name, FacetCounts::mapped_type{}).first;
            auto val = col->second.find(*value);
            if (val == col->second.end()) val = col->second.emplace(std::string(*value), 0).first;
            val->second += times;
        }
    });
}

void add_facet_counts(FacetCounts counts, const SharedSearchSvc& svc) {
    if (counts.empty()) return;
    auto service = svc->read();
    auto facet_data = service->facet_data.write();
    for (auto& [name, values] : counts) {
        auto& into = facet_data->values[name];
        if (into.empty()) {
            into = std::move(values);
            continue;
        }
        for (auto& [value, count] : values) into[value] += count;
    }
}

void extract_facet_data(const LogData& line, const SharedSearchSvc& svc, const std::set<std::string>& facet_columns) {
    for (const auto& name : facet_columns) {
        auto value = line.column(name);
        if (!value) continue;
        auto service = svc->read();
        auto facets = service->facet_data.write();
        auto col = facets->values.find(name);
        if (col == facets->values.end()) col = facets->values.emplace(name, std::map<std::string, uint32_t, std::less<>>{}).first;
        auto val = col->second.find(*value);
        if (val == col->second.end()) val = col->second.emplace(std::move(*value), 0).first;
        ++val->second;
    }
}

namespace {

// Counts the lines of a run, in their order, into the service that the caller holds for writing. A run's
// lines share a few searches and, being in time order, mostly the minute of the line before: each search's
// findings and current minute's count are looked up when they change, not for every line.
class RunCounter {
public:
    explicit RunCounter(SearchSvc& service) : service_(service) {}

    // Starts the next line: its minute goes into the timeline's minutes.
    void line(const LogData& line) {
        minute_.reset();
        if (auto dt = line.date_time()) {
            minute_ = util::minute_bucket(*dt);
            if (minute_ != last_minute_) service_.timeline_data.minutes.insert(*minute_);
            last_minute_ = minute_;
        }
    }
    // The line matched `search`.
    void match(const SearchPtr& search, const LogDataPtr& line) {
        Target* t = nullptr;
        for (auto& known : targets_)
            if (known.search == search.get()) t = &known;
        if (!t) {
            t = &targets_.emplace_back();
            t->search = search.get();
        }
        if (minute_) {
            if (t->minute != minute_) {
                if (!t->per_minute) t->per_minute = &service_.timeline_data.counts[search];
                t->count = &(*t->per_minute)[*minute_];
                t->minute = minute_;
            }
            ++*t->count;
        }
        if (!t->findings) t->findings = &service_.findings[search];
        t->findings->push_back(line);
    }
    // The line matched a search that is gone.
    void lost_match() const {
        auto log = logging::get("trelvan::log_processor");
        if (minute_) SPDLOG_LOGGER_WARN(log, "Could not upgrade search reference");
        SPDLOG_LOGGER_WARN(log, "Cloud not upgrade search reference");
    }

private:
    struct Target {
        const Search* search = nullptr;
        LogList* findings = nullptr;
        std::unordered_map<int64_t, int32_t>* per_minute = nullptr;
        std::optional<int64_t> minute;
        int32_t* count = nullptr;
    };
    SearchSvc& service_;
    std::vector<Target> targets_;
    std::optional<int64_t> minute_, last_minute_;
};

}  // namespace

void process_log_data(const LogDataPtr& line, const SharedSearchSvc& svc) {
    const std::vector<WeakSearch> matches = line->matches();
    if (matches.empty() && !line->date_time()) return;
    auto service = svc->write();
    RunCounter counter(*service);
    counter.line(*line);
    for (const auto& weak : matches) {
        if (auto search = weak.lock()) counter.match(search, line);
        else counter.lost_match();
    }
}

void process_log_data(const std::vector<LogDataPtr>& run, const SharedSearchSvc& svc) {
    // The matches are copied out of the lines first, into buffers kept by the thread: a line's lock is never
    // taken under the service's.
    thread_local std::vector<WeakSearch> matches;
    thread_local std::vector<uint32_t> ends;
    matches.clear();
    ends.clear();
    for (const auto& line : run) {
        line->append_matches_to(matches);
        ends.push_back(uint32_t(matches.size()));
    }
    // Each search is upgraded once per run.
    std::vector<std::pair<const WeakSearch*, SearchPtr>> upgraded;
    auto upgrade = [&](const WeakSearch& weak) -> const SearchPtr& {
        for (const auto& [w, s] : upgraded)
            if (!w->owner_before(weak) && !weak.owner_before(*w)) return s;
        return upgraded.emplace_back(&weak, weak.lock()).second;
    };
    {
        auto service = svc->write();
        RunCounter counter(*service);
        size_t at = 0;
        for (size_t i = 0; i < run.size(); ++i) {
            counter.line(*run[i]);
            for (; at < ends[i]; ++at) {
                if (const SearchPtr& search = upgrade(matches[at])) counter.match(search, run[i]);
                else counter.lost_match();
            }
        }
    }
    matches.clear();  // no search is held past the run
}

void process_new_log_data(const std::vector<LogDataPtr>& run, const std::vector<uint64_t>& matched,
                          const std::vector<SearchPtr>& searches, const SharedSearchSvc& svc) {
    auto service = svc->write();
    RunCounter counter(*service);
    for (size_t i = 0; i < run.size(); ++i) {
        counter.line(*run[i]);
        for (uint64_t bits = matched[i]; bits != 0; bits &= bits - 1)
            counter.match(searches[size_t(__builtin_ctzll(bits))], run[i]);
    }
}

}  // namespace trelvan::log_processor
