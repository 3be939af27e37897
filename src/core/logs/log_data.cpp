#include "core/logs/log_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <queue>
#include <unordered_set>

#include "core/logs/record_slabs.hpp"

namespace trelvan {

LineSourcePtr line_source(std::string_view pod, std::string_view container) {
    // A source is a few dozen bytes and a session sees a few thousand containers at most: none is let go.
    static std::mutex mutex;
    static auto* sources = new std::map<std::pair<std::string, std::string>, LineSourcePtr, std::less<>>();
    std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(pod), std::string(container));
    auto it = sources->find(key);
    if (it == sources->end())
        it = sources->emplace(key, LineSourcePtr(new LineSource(std::string(pod), std::string(container)))).first;
    return it->second;
}

const LineSourcePtr& file_line_source() {
    static const LineSourcePtr source = line_source("", "");
    return source;
}

const std::string* intern_column_key(std::string_view name) {
    // Each thread remembers what it looked up, so the shared table is locked once per thread and name.
    // The local keys view the interned texts, which live as long as the process: a look-up allocates nothing.
    thread_local std::unordered_map<std::string_view, const std::string*> local;
    if (auto it = local.find(name); it != local.end()) return it->second;
    static std::mutex mutex;
    static auto* keys = new std::unordered_set<std::string>();
    std::lock_guard lock(mutex);
    const std::string* key = &*keys->emplace(name).first;
    local.emplace(std::string_view(*key), key);
    return key;
}

// The searches a line matched: a count and that many entries right after it, in the place after the text
// that the record was made with or, once a search more is added than there is room for, in a place of its
// own: in a slab of the log when the thread adding the search fills one, else from the general allocator.
struct LogData::MatchList {
    uint32_t size = 0;
    uint32_t room : 30 = 0;
    uint32_t own : 1 = 0;
    uint32_t in_slab : 1 = 0;

    static size_t bytes(size_t room) { return sizeof(MatchList) + room * sizeof(WeakSearch); }
    WeakSearch* begin() { return std::launder(reinterpret_cast<WeakSearch*>(this + 1)); }
    WeakSearch* end() { return begin() + size; }
    const WeakSearch* begin() const { return std::launder(reinterpret_cast<const WeakSearch*>(this + 1)); }
    const WeakSearch* end() const { return begin() + size; }

    static MatchList* make(void* place, uint32_t room, bool own) {
        auto* list = new (place) MatchList();
        list->room = room & 0x3fffffffu;
        list->own = own;
        return list;
    }
    // A list of its own with room for `room` entries.
    static MatchList* make_own(uint32_t room) {
        const size_t n = bytes(room);
        void* place = n <= record_slabs::kMaxRecordBytes ? record_slabs::allocate(n) : nullptr;
        MatchList* list = make(place ? place : ::operator new(n), room, true);
        list->in_slab = place != nullptr;
        return list;
    }
    static void destroy(MatchList* list) {
        for (auto& m : *list) m.~WeakSearch();
        const bool own = list->own, in_slab = list->in_slab;
        list->~MatchList();
        if (!own) return;
        if (in_slab) record_slabs::release(list);
        else ::operator delete(list);
    }
};

namespace {
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// A line's timestamp as the line pattern finds it: YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ.
constexpr size_t kStampBytes = 30;

// Writes the timestamp of `dt` in the line pattern's form; false for an instant that has no such form.
bool write_stamp(const DateTime& dt, char* out) {
    const DateTime::Civil c = dt.civil();
    if (c.year < 0 || c.year > 9999 || dt.nanos >= 1'000'000'000u) return false;
    const struct {
        uint64_t value;
        int digits;
        char after;
    } fields[] = {{uint64_t(c.year), 4, '-'}, {c.month, 2, '-'},  {c.day, 2, 'T'},   {c.hour, 2, ':'},
                  {c.minute, 2, ':'},         {c.second, 2, '.'}, {dt.nanos, 9, 'Z'}};
    for (const auto& f : fields) {
        uint64_t v = f.value;
        for (int i = f.digits - 1; i >= 0; --i, v /= 10) out[i] = char('0' + v % 10);
        out[f.digits] = f.after;
        out += f.digits + 1;
    }
    return true;
}

// write_stamp for a line's search text. Lines come in time order, so most share the second of the line
// before: each thread keeps the text of the last second it wrote and writes only the nanoseconds after it.
void write_stamp_of_line(const DateTime& dt, char* out) {
    constexpr size_t kSecondBytes = 20;  // YYYY-MM-DDTHH:MM:SS.
    struct Last {
        int64_t secs = 0;
        bool valid = false;
        char text[kStampBytes];
    };
    thread_local Last last;
    if (!last.valid || last.secs != dt.secs) {
        write_stamp(DateTime{dt.secs, 0}, last.text);
        last.secs = dt.secs;
        last.valid = true;
    }
    std::memcpy(out, last.text, kSecondBytes);
    uint32_t v = dt.nanos;
    for (int i = 8; i >= 0; --i, v /= 10) out[kSecondBytes + size_t(i)] = char('0' + v % 10);
    out[kStampBytes - 1] = 'Z';
}

// True when `s` is what write_stamp makes of `dt`. Read rather than written, as every arriving line asks: the
// form, each field in its range (so that no other text names the same instant) and the instant they name.
bool is_stamp_of(std::string_view s, const DateTime& dt) {
    auto number = [&](size_t at, size_t n, uint64_t& out) {
        out = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned digit = unsigned(static_cast<unsigned char>(s[at + i])) - '0';
            if (digit > 9) return false;
            out = out * 10 + digit;
        }
        return true;
    };
    uint64_t year, month, day, hour, minute, second, nanos;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' || s[29] != 'Z' ||
        !number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || !number(20, 9, nanos))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(int64_t(year), unsigned(month)) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    const int64_t secs = days_from_civil(int64_t(year), unsigned(month), unsigned(day)) * 86400 +
                         int64_t(hour * 3600 + minute * 60 + second);
    return secs == dt.secs && nanos == dt.nanos;
}

// True when `line` is the timestamp of `dt`, one blank and `content`, so the line can be rebuilt from them.
bool is_stamped_line(std::string_view line, std::string_view content, const std::optional<DateTime>& dt) {
    if (!dt || line.size() != kStampBytes + 1 + content.size() || line[kStampBytes] != ' ' ||
        line.substr(kStampBytes + 1) != content)
        return false;
    return is_stamp_of(line.substr(0, kStampBytes), *dt);
}

// How a record keeps its text: the content alone, or the whole line after its length.
bool keeps_whole_line(const LogData::Init& init, std::string_view line) {
    return !line.empty() && line != init.content && !init.stamped_line &&
           !is_stamped_line(line, init.content, init.date_time);
}

// The date-time is the instant of the timestamp, so the record keeps the timestamp alone.
bool date_time_is_timestamp(const LogData::Init& init) {
    return init.date_time && init.timestamp && init.date_time->nanos < 1'000'000'000u &&
           init.date_time->timestamp_nanos() == init.timestamp;
}

}  // namespace

// A log holds millions of records: each byte here is megabytes there.
static_assert(sizeof(LogData) <= 72, "a record grew");

LogData::LogData(const Init& init, const LineSourcePtr& source, void* matches_place, std::string_view line,
                 bool whole_line, bool date_time_apart)
    : id_bits_(init.id_bits), columns_(source) {
    content_len_ = uint32_t(init.content.size());
    char* at = text_;
    if (date_time_apart) {
        std::memcpy(at, &init.date_time->secs, sizeof(int64_t));
        std::memcpy(at + sizeof(int64_t), &init.date_time->nanos, sizeof(uint32_t));
        at += kApartBytes;
        flags_ |= kDateTimeApart;
    }
    if (whole_line) {
        const uint32_t place[2] = {uint32_t(line.size()), uint32_t(init.content.data() - line.data())};
        std::memcpy(at, place, sizeof place);
        std::memcpy(at + sizeof place, line.data(), line.size());
        flags_ |= kWholeLine;
    } else {
        std::memcpy(at, init.content.data(), init.content.size());
        if (!line.empty() && line != init.content) flags_ |= kStampedLine;
    }
    if (init.timestamp) {
        flags_ |= kHasTimestamp;
        timestamp_ = *init.timestamp;
    }
    if (init.date_time) flags_ |= kHasDateTime;
    if (!init.matches.empty()) {
        matches_ = MatchList::make(matches_place, uint32_t(init.matches.size()), false);
        for (const auto& m : init.matches) new (matches_->begin() + matches_->size++) WeakSearch(m);
    }
}

LogData::~LogData() {
    if (matches_) MatchList::destroy(matches_);
}

LogDataPtr LogData::create(const Init& init, const LineSourcePtr& source, std::string_view line) {
    static_assert(alignof(LogData) <= record_slabs::kRecordAlign);
    static_assert(alignof(MatchList) <= 8 && alignof(WeakSearch) <= 8);
    // Only a line that cannot be rebuilt from its content and date-time is kept whole.
    const bool whole_line = keeps_whole_line(init, line);
    const bool date_time_apart = init.date_time && !date_time_is_timestamp(init);
    const size_t text_end = sizeof(LogData) + (date_time_apart ? kApartBytes : 0) +
                            (whole_line ? kWholeBytes + line.size() : init.content.size());
    const size_t bytes = init.matches.empty() ? text_end : align8(text_end) + MatchList::bytes(init.matches.size());
    void* mem = bytes <= record_slabs::kMaxRecordBytes ? record_slabs::allocate(bytes) : nullptr;
    const bool own_heap = mem == nullptr;
    if (own_heap) mem = record_slabs::allocate_large(bytes);
    auto* record = new (mem)
        LogData(init, source, static_cast<char*>(mem) + align8(text_end), line, whole_line, date_time_apart);
    if (own_heap) record->flags_ |= kOwnHeap;
    return LogDataPtr(record);
}

void LogData::destroy(LogData* p) {
    const bool own_heap = p->flags_ & kOwnHeap;
    p->~LogData();
    if (own_heap)
        record_slabs::release_large(p);
    else record_slabs::release(p);
}

std::optional<DateTime> LogData::date_time() const {
    if (!(flags_ & kHasDateTime)) return std::nullopt;
    DateTime dt;
    if (flags_ & kDateTimeApart) {
        std::memcpy(&dt.secs, text_, sizeof(int64_t));
        std::memcpy(&dt.nanos, text_ + sizeof(int64_t), sizeof(uint32_t));
        return dt;
    }
    return DateTime::from_timestamp_nanos(timestamp_);
}

void LogData::read_whole_place(uint32_t (&place)[2]) const {
    std::memcpy(place, text_ + whole_at(), sizeof place);
}

size_t LogData::content_at_apart() const {
    if (!(flags_ & kWholeLine)) return whole_at();
    uint32_t place[2];
    read_whole_place(place);
    return whole_at() + kWholeBytes + place[1];
}

std::string_view LogData::search_text(std::string& buffer) const {
    if (flags_ & kWholeLine) {
        uint32_t place[2];
        read_whole_place(place);
        return {text_ + whole_at() + kWholeBytes, place[0]};
    }
    if (!(flags_ & kStampedLine)) return content();
    buffer.resize(kStampBytes + 1 + content_len_);
    write_stamp_of_line(*date_time(), buffer.data());
    buffer[kStampBytes] = ' ';
    std::memcpy(buffer.data() + kStampBytes + 1, content().data(), content_len_);
    return buffer;
}

std::optional<std::string> LogData::column(std::string_view key) const {
    std::shared_lock lock(columns_lock_);
    auto v = columns_.get(key);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

std::vector<std::string> LogData::column_names() const {
    std::shared_lock lock(columns_lock_);
    return columns_.names();
}

void LogData::set_column(std::string_view key, std::string_view value) {
    std::unique_lock lock(columns_lock_);
    columns_.set(key, value, content());
}

void LogData::set_columns(const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::unique_lock lock(columns_lock_);
    columns_.set_all(values, content());
}

std::vector<WeakSearch> LogData::matches() const {
    std::shared_lock lock(matches_lock_);
    return matches_ ? std::vector<WeakSearch>(matches_->begin(), matches_->end()) : std::vector<WeakSearch>{};
}

void LogData::append_matches_to(std::vector<WeakSearch>& out) const {
    std::shared_lock lock(matches_lock_);
    if (matches_) out.insert(out.end(), matches_->begin(), matches_->end());
}

bool LogData::has_matches() const {
    std::shared_lock lock(matches_lock_);
    return matches_ && matches_->size != 0;
}

void LogData::add_match(WeakSearch search) {
    std::unique_lock lock(matches_lock_);
    if (!matches_ || matches_->size == matches_->room) {
        // Out of room: the list moves to an allocation of its own, twice as large.
        const uint32_t room = matches_ ? std::max<uint32_t>(2, matches_->size * 2) : 1;
        MatchList* grown = MatchList::make_own(room);
        if (matches_) {
            for (auto& m : *matches_) new (grown->begin() + grown->size++) WeakSearch(std::move(m));
            MatchList::destroy(matches_);
        }
        matches_ = grown;
    }
    new (matches_->begin() + matches_->size++) WeakSearch(std::move(search));
}

bool LogData::remove_matches_of(const Uuid& id) {
    std::unique_lock lock(matches_lock_);
    if (!matches_) return false;
    WeakSearch* kept = matches_->begin();
    for (WeakSearch& w : *matches_) {
        auto s = w.lock();
        if (!s || s->id == id) continue;
        if (&w != kept) *kept = std::move(w);
        ++kept;
    }
    const auto left = uint32_t(kept - matches_->begin());
    const bool removed = left != matches_->size;
    for (WeakSearch* w = kept; w != matches_->end(); ++w) w->~WeakSearch();
    matches_->size = left;
    if (left == 0) {
        MatchList::destroy(matches_);
        matches_ = nullptr;
    }
    return removed;
}

namespace {

// The spans one search found, in the order the line lists its searches.
struct SpanGroup {
    const WeakSearch* search;
    std::vector<Regex::Span> spans;  // left to right, none overlapping another (find_all)
};

// Later spans win over the parts of earlier ones they overlap; the pieces come sorted by start, the empty ones
// first among equal starts (in the order of their searches), so none overlaps the next. Swept left to right over the
// groups' spans: a group's spans never overlap one another, so at most one span per group covers a point, and the
// covering span of the latest group owns it. A piece ends where its owner changes; an empty span splits the piece it
// lies strictly inside, and stays itself unless a later non-empty span lies strictly around it. O(n log g) for n spans
// of g groups.
std::vector<SearchMatch> cut_spans(const std::vector<SpanGroup>& groups) {
    std::vector<SearchMatch> out;
    if (groups.size() == 1) {
        // One search's spans overlap nothing: they stand as found.
        out.reserve(groups[0].spans.size());
        for (const auto& s : groups[0].spans)
            out.push_back(SearchMatch{*groups[0].search, uint32_t(s.start), uint32_t(s.end)});
        return out;
    }
    const uint32_t n = uint32_t(groups.size());
    std::vector<size_t> next(n, 0);      // each group's first span not begun
    std::vector<bool> active(n, false);  // the span before next[g] covers the sweep's position
    // The next position at which each group's state changes, earliest first.
    using Event = std::pair<size_t, uint32_t>;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
    auto schedule = [&](uint32_t g) {
        if (active[g]) events.emplace(groups[g].spans[next[g] - 1].end, g);
        else if (next[g] < groups[g].spans.size()) events.emplace(groups[g].spans[next[g]].start, g);
    };
    for (uint32_t g = 0; g < n; ++g) schedule(g);
    // The covering groups, latest on top; a group no longer covering is dropped when it comes to the top.
    std::priority_queue<uint32_t> covering;
    auto owner = [&]() -> std::optional<uint32_t> {
        while (!covering.empty() && !active[covering.top()]) covering.pop();
        if (covering.empty()) return std::nullopt;
        return covering.top();
    };
    // The owner of a piece: its group and the index of its span there; kNone for no owner.
    constexpr uint32_t kNone = UINT32_MAX;
    struct Owner {
        uint32_t group = kNone;
        size_t span = 0;
        bool operator==(const Owner&) const = default;
    };
    Owner open;          // of the piece being swept
    size_t open_at = 0;  // its place in `out`
    std::vector<uint32_t> here, empties;
    while (!events.empty()) {
        const size_t pos = events.top().first;
        here.clear();
        while (!events.empty() && events.top().first == pos) {
            here.push_back(events.top().second);
            events.pop();
        }
        std::sort(here.begin(), here.end());
        for (uint32_t g : here)
            if (active[g]) active[g] = false;  // its span ends here
        // What covers the position on both sides: the empty spans here stay unless a later group does.
        const std::optional<uint32_t> around = owner();
        empties.clear();
        for (uint32_t g : here) {
            if (active[g] || next[g] >= groups[g].spans.size()) continue;
            const Regex::Span& s = groups[g].spans[next[g]];
            if (s.start != pos) continue;
            if (s.end == s.start) {
                if (!around || *around < g) empties.push_back(g);
                ++next[g];
            } else {
                active[g] = true;
                ++next[g];
                covering.push(g);
            }
        }
        for (uint32_t g : here) schedule(g);
        Owner now;
        if (const std::optional<uint32_t> right = owner()) now = Owner{*right, next[*right] - 1};
        if (open.group != kNone && (now != open || !empties.empty())) {
            out[open_at].end = uint32_t(pos);
            open = Owner{};
        }
        // The empty pieces here come before the piece that opens here, so the list stays sorted by start and
        // end: a drawing walks it left to right (an empty span here always ended the piece before).
        for (uint32_t g : empties) out.push_back(SearchMatch{*groups[g].search, uint32_t(pos), uint32_t(pos)});
        if (now.group != kNone && open.group == kNone) {
            open = now;
            open_at = out.size();
            out.push_back(SearchMatch{*groups[now.group].search, uint32_t(pos), uint32_t(pos)});
        }
    }
    return out;
}

}  // namespace

std::vector<SearchMatch> LogData::compute_spans(std::string_view text) const {
    // Caller holds the matches lock.
    if (!matches_) return {};
    std::vector<SpanGroup> groups;
    for (const auto& weak : *matches_) {
        auto search = weak.lock();
        if (!search) continue;
        auto spans = search->query.find_all(text);
        if (!spans.empty()) groups.push_back(SpanGroup{&weak, std::move(spans)});
    }
    if (groups.empty()) return {};
    return cut_spans(groups);
}

std::optional<SpansView> LogData::extract_search_matches(std::optional<std::string_view> column,
                                                         bool fallback_to_content, bool for_drawing) const {
    static const std::vector<SearchMatch> kNoSpans;
    std::shared_lock columns_lock(columns_lock_);
    std::string_view text;
    std::string_view key;
    if (!column) {
        text = content();
        key = kDefaultContentCol;
    } else if (auto v = columns_.get(*column)) {
        text = *v;
        key = *column;
    } else if (fallback_to_content) {
        text = content();
        key = kDefaultContentCol;
    } else {
        return std::nullopt;
    }

    {
        std::shared_lock cache_lock(cache_lock_);
        if (cache_)
            for (const auto& [k, spans] : *cache_)
                if (*k == key) return SpansView(std::move(cache_lock), &spans);
    }

    std::shared_lock matches_lock(matches_lock_);
    // A line that matched no search has no spans in any column, and an empty text (the pod and container of
    // a file log) none worth drawing: nothing to compute or keep. A long text's spans are the worker's to compute.
    if (!matches_ || matches_->size == 0 || text.empty() || (for_drawing && text.size() > kDrawnSpanBytes)) {
        std::shared_lock cache_lock(cache_lock_);
        return SpansView(std::move(cache_lock), &kNoSpans);
    }
    std::vector<SearchMatch> spans = compute_spans(text);

    cache_lock_.lock();
    if (!cache_) {
        cache_ = std::make_unique<Cache>();
        cache_->reserve(1 + columns_.filled());  // the content and each column, usually all filled at once
    }
    const std::vector<SearchMatch>* stored = nullptr;
    for (auto& [k, list] : *cache_)
        if (*k == key) {
            list = std::move(spans);
            stored = &list;
        }
    if (!stored) {
        cache_->emplace_back(intern_column_key(key), std::move(spans));
        stored = &cache_->back().second;
    }
    cache_lock_.downgrade();
    return SpansView(std::shared_lock<SmallSharedMutex>(cache_lock_, std::adopt_lock), stored);
}

void LogData::extract_all_search_matches() const {
    if (!has_matches()) return;  // no spans anywhere, nothing to keep
    (void)extract_search_matches(std::nullopt, false);
    for (const auto& name : column_names()) (void)extract_search_matches(std::string_view(name), false);
}

void LogData::clear_search_matches() const {
    std::unique_lock lock(cache_lock_);
    cache_.reset();
}

bool LogData::has_search_match_cache() const {
    std::shared_lock lock(cache_lock_);
    return cache_ != nullptr;
}

namespace util {

size_t search_offset(const LogList& lines, const LogData& line) {
    if (lines.empty()) return 0;
    if (!(*lines.front() < line)) return 0;
    if (!(line < *lines.back())) return lines.size();
    size_t low = 0, high = lines.size(), mid = 0;
    while (low < high) {
        mid = (low + high) / 2;
        const LogData& at = *lines[mid];
        if (at.same_timestamp(line)) return mid;
        if (line < at) {
            if (mid >= 1 && *lines[mid - 1] < line) return mid;
            high = mid;
        } else {
            low = mid + 1;
            if (mid + 1 < lines.size() && line < *lines[mid + 1]) return mid + 1;
        }
    }
    return mid;
}

namespace {

// The timestamps of a list's lines, read from the records. The block last read from is kept, so lines read
// near each other cost no lookup of their block.
class RecordStamps {
public:
    explicit RecordStamps(const LogList& lines) : lines_(lines) {}
    std::optional<int64_t> operator()(size_t i) const {
        if (i < block_.begin || i >= block_.end) block_ = lines_.block_holding(i);
        return block_.data[i - block_.begin]->timestamp();
    }

private:
    const LogList& lines_;
    mutable LogList::BlockSpan block_;
};

// The first line later than `t` on a sorted list of `size` lines whose timestamps `stamp` gives, looked for
// from the end outward in doubling steps, then bisected between the last two steps: lines mostly belong at or
// near the end (streams interleave by a few hundred lines), so that takes a few comparisons near the end
// instead of a bisection of the whole list. Nothing when a line without timestamp is met: the list is not
// sorted there.
template <class Stamp>
std::optional<size_t> place_from_end(size_t size, const Stamp& stamp, int64_t t) {
    if (size == 0) return 0;
    if (const auto last = stamp(size - 1); last && !(t < *last)) return size;
    size_t lo = 0, hi = size;  // every line from `hi` on is later than `t`
    for (size_t step = 1; hi > 0; step *= 2) {
        const size_t probe = hi > step ? hi - step : 0;
        const auto at = stamp(probe);
        if (!at) return std::nullopt;
        if (!(t < *at)) {
            lo = probe + 1;
            break;
        }
        hi = probe;
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const auto at = stamp(mid);
        if (!at) return std::nullopt;
        if (t < *at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The same, for a time known to go at `lo` or later. The next few lines are read one after another first:
// those reads overlap, where each probe of a search waits for the one before, and the lines of a stream that
// fell behind land a few lines apart (one per stream ahead of it). Past them, the place is looked for in
// doubling steps.
template <class Stamp>
std::optional<size_t> place_after(size_t size, const Stamp& stamp, int64_t t, size_t lo) {
    constexpr size_t kScan = 48;
    for (const size_t scan_end = std::min(size, lo + kScan); lo < scan_end; ++lo) {
        const auto at = stamp(lo);
        if (!at) return std::nullopt;
        if (t < *at) return lo;
    }
    size_t hi = size;
    for (size_t step = 1; lo + step - 1 < hi; step *= 2) {
        const size_t probe = lo + step - 1;
        const auto at = stamp(probe);
        if (!at) return std::nullopt;
        if (t < *at) {
            hi = probe;
            break;
        }
        lo = probe + 1;
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const auto at = stamp(mid);
        if (!at) return std::nullopt;
        if (t < *at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

template <class Stamp>
size_t insertion_point_by(const LogList& lines, const Stamp& stamp, const LogData& line) {
    if (!line.timestamp()) return lines.size();
    if (auto place = place_from_end(lines.size(), stamp, *line.timestamp())) return *place;
    // A line without timestamp on the way: the search below decides as it always has.
    size_t at = search_offset(lines, line);
    while (at < lines.size() && lines[at]->same_timestamp(line)) ++at;
    return at;
}

// A run of timed lines whose places spread far back into the list (a stream that fell behind the others):
// the places are looked up in the list as it is, in time order, each from the one before, and every block
// the lines land in is rebuilt once; `run` is left empty, with the lines' places and timestamps in time order
// in the room's `places` and `stamps`. False, with nothing done to the list, where a lookup meets a line
// without timestamp.
template <class Stamp>
bool insert_spread(LogList& lines, const Stamp& stamp, std::vector<LogDataPtr>& run, TailStamps::Scratch& room) {
    std::vector<uint32_t>& order = room.order;
    order.resize(run.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return *run[a] < *run[b]; });
    std::vector<size_t>& places = room.places;
    std::vector<int64_t>& stamps = room.stamps;
    places.clear();
    stamps.clear();
    for (const uint32_t k : order) {
        const int64_t t = *run[k]->timestamp();
        const auto place = places.empty() ? place_from_end(lines.size(), stamp, t)
                                          : place_after(lines.size(), stamp, t, places.back());
        if (!place) return false;
        places.push_back(*place);
        stamps.push_back(t);
    }
    std::vector<LogDataPtr>& sorted = room.sorted;
    sorted.clear();
    for (const uint32_t k : order) sorted.push_back(std::move(run[k]));
    lines.insert_sorted(places, sorted);
    run.clear();
    return true;
}

}  // namespace

size_t insertion_point(const LogList& lines, const LogData& line) {
    return insertion_point_by(lines, RecordStamps{lines}, line);
}

void TailStamps::sync(const LogList& lines) {
    if (list_size_ == lines.size()) return;
    stamps_.clear();
    stamps_.reserve(2 * keep_ + 8192);  // room for a run past the most kept, so the array does not double
    const size_t from = lines.size() - std::min(lines.size(), keep_);
    for (auto it = lines.begin() + std::ptrdiff_t(from); it != lines.end(); ++it) {
        if (const auto t = (*it)->timestamp()) stamps_.push_back(*t);
        else stamps_.clear();  // only the timed lines after the last untimed one
    }
    list_size_ = lines.size();
}

void TailStamps::trim() {
    if (stamps_.size() > 2 * keep_) stamps_.erase(stamps_.begin(), stamps_.end() - std::ptrdiff_t(keep_));
}

void insert_in_order(LogList& lines, std::vector<LogDataPtr>& run, TailStamps* tail) {
    auto timed = [](const LogDataPtr& l) { return l->timestamp().has_value(); };
    auto earlier = [](const LogDataPtr& a, const LogDataPtr& b) { return *a < *b; };
    if (tail) tail->sync(lines);
    const size_t base = tail ? lines.size() - tail->stamps_.size() : lines.size();
    const RecordStamps records(lines);
    auto stamp = [&](size_t i) -> std::optional<int64_t> {
        return i >= base ? tail->stamps_[i - base] : records(i);
    };
    if (run.size() >= 2 && std::all_of(run.begin(), run.end(), timed)) {
        TailStamps::Scratch own_room;
        TailStamps::Scratch& room = tail ? tail->scratch_ : own_room;
        // Each line goes after every line not later than it, the run's earlier arrivals included: on a
        // sorted list that is the list merged with the run sorted stably, the list's lines first among
        // equals, from the place the run's earliest line goes. A tail far longer than the run costs more
        // to move out and back than placing the lines where they land; an unsorted tail is left to the
        // lines' own inserts.
        const size_t from = insertion_point_by(lines, stamp, **std::min_element(run.begin(), run.end(), earlier));
        bool mergeable = lines.size() - from <= 2 * run.size() + 4096;
        std::vector<int64_t>& tail_stamps = room.list_stamps;
        tail_stamps.clear();
        const bool kept_from = tail && from >= base;  // the kept stamps reach back to `from`
        if (mergeable && kept_from) {
            tail_stamps.assign(tail->stamps_.begin() + std::ptrdiff_t(from - base), tail->stamps_.end());
            mergeable = std::is_sorted(tail_stamps.begin(), tail_stamps.end());
        }
        for (size_t i = from; mergeable && !kept_from && i < lines.size(); ++i) {
            const auto t = stamp(i);
            mergeable = t && (tail_stamps.empty() || !(*t < tail_stamps.back()));
            if (mergeable) tail_stamps.push_back(*t);
        }
        if (mergeable) {
            if (!std::is_sorted(run.begin(), run.end(), earlier)) std::stable_sort(run.begin(), run.end(), earlier);
            std::vector<LogDataPtr>& cut = room.cut;
            cut.clear();
            lines.cut(from, cut);
            // The kept stamps from `from` on are written as the lines go in.
            int64_t* kept = nullptr;
            if (tail) {
                auto& stamps = tail->stamps_;
                if (from < base) stamps.clear();
                else stamps.resize(from - base);
                stamps.resize(stamps.size() + cut.size() + run.size());
                kept = stamps.data() + (stamps.size() - cut.size() - run.size());
            }
            size_t a = 0, b = 0;
            while (a < cut.size() || b < run.size()) {
                // Among equals the list's line comes first.
                const bool list_first = b == run.size() || (a < cut.size() && !(*run[b]->timestamp() < tail_stamps[a]));
                if (kept) *kept++ = list_first ? tail_stamps[a] : *run[b]->timestamp();
                if (list_first) lines.push_back(std::move(cut[a++]));
                else lines.push_back(std::move(run[b++]));
            }
            run.clear();
            cut.clear();
            if (tail) {
                tail->list_size_ = lines.size();
                tail->trim();
            }
            return;
        }
        if (lines.size() - from > 2 * run.size() + 4096 && insert_spread(lines, stamp, run, room)) {
            if (tail) {
                // The stamps before the first line placed among them stay; the lines placed before the first
                // kept stamp are left out. The others go in where they were placed, merged from the back so
                // that every kept stamp moves once, in place.
                std::vector<int64_t>& kept = tail->stamps_;
                const std::vector<size_t>& places = room.places;
                const std::vector<int64_t>& stamps = room.stamps;
                size_t k = 0;
                while (k < stamps.size() && places[k] <= base) ++k;
                const size_t old_size = kept.size();
                kept.resize(old_size + (stamps.size() - k));
                // Stamp j of the old ones (index base + j in the list before the insert) goes after every
                // placed line whose place is at most base + j.
                size_t j = old_size, out = kept.size(), s2 = stamps.size();
                while (s2 > k) {
                    if (j > 0 && places[s2 - 1] <= base + (j - 1)) {
                        kept[--out] = kept[--j];
                    } else {
                        kept[--out] = stamps[--s2];
                    }
                }
                tail->list_size_ = lines.size();
                tail->trim();
            }
            return;
        }
    }
    for (auto& line : run) {
        const size_t at = insertion_point(lines, *line);
        lines.insert_at(at, std::move(line));
    }
    run.clear();
    if (tail) tail->list_size_ = SIZE_MAX;  // read again from the list next time
}

}  // namespace util

}  // namespace trelvan
