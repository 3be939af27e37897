#include "core/logs/log_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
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
// that the record was made with or, once a search more is added than there is room for, in an allocation
// of its own.
struct LogData::MatchList {
    uint32_t size = 0;
    uint32_t room : 31 = 0;
    uint32_t own : 1 = 0;

    static size_t bytes(size_t room) { return sizeof(MatchList) + room * sizeof(WeakSearch); }
    WeakSearch* begin() { return std::launder(reinterpret_cast<WeakSearch*>(this + 1)); }
    WeakSearch* end() { return begin() + size; }
    const WeakSearch* begin() const { return std::launder(reinterpret_cast<const WeakSearch*>(this + 1)); }
    const WeakSearch* end() const { return begin() + size; }

    static MatchList* make(void* place, uint32_t room, bool own) {
        auto* list = new (place) MatchList();
        list->room = room & 0x7fffffffu;
        list->own = own;
        return list;
    }
    static void destroy(MatchList* list) {
        for (auto& m : *list) m.~WeakSearch();
        const bool own = list->own;
        list->~MatchList();
        if (own) ::operator delete(list);
    }
};

namespace {
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }
}  // namespace

LogData::LogData(const Init& init, const LineSourcePtr& source, void* matches_place)
    : id_(init.id), columns_(source) {
    content_len_ = uint32_t(init.content.size());
    std::memcpy(text_, init.content.data(), init.content.size());
    if (init.timestamp) {
        flags_ |= kHasTimestamp;
        timestamp_ = *init.timestamp;
    }
    if (init.date_time) {
        flags_ |= kHasDateTime;
        dt_secs_ = init.date_time->secs;
        dt_nanos_ = init.date_time->nanos;
    }
    if (!init.matches.empty()) {
        matches_ = MatchList::make(matches_place, uint32_t(init.matches.size()), false);
        for (const auto& m : init.matches) new (matches_->begin() + matches_->size++) WeakSearch(m);
    }
}

LogData::~LogData() {
    if (matches_) MatchList::destroy(matches_);
}

LogDataPtr LogData::create(const Init& init, const LineSourcePtr& source) {
    static_assert(alignof(LogData) <= record_slabs::kRecordAlign);
    static_assert(alignof(MatchList) <= 8 && alignof(WeakSearch) <= 8);
    const size_t text_end = sizeof(LogData) + init.content.size();
    const size_t bytes = init.matches.empty() ? text_end : align8(text_end) + MatchList::bytes(init.matches.size());
    void* mem = bytes <= record_slabs::kMaxRecordBytes ? record_slabs::allocate(bytes) : nullptr;
    const bool own_heap = mem == nullptr;
    if (own_heap) mem = ::operator new(bytes);
    auto* line = new (mem) LogData(init, source, static_cast<char*>(mem) + align8(text_end));
    if (own_heap) line->flags_ |= kOwnHeap;
    return LogDataPtr(line);
}

void LogData::destroy(LogData* p) {
    const bool own_heap = p->flags_ & kOwnHeap;
    p->~LogData();
    if (own_heap) ::operator delete(p);
    else record_slabs::release(p);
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
        MatchList* grown = MatchList::make(::operator new(MatchList::bytes(room)), room, true);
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

std::vector<SearchMatch> LogData::compute_spans(std::string_view text) const {
    // Caller holds the matches lock. The cut is worked out in buffers kept by the thread, and the result
    // is handed out at its exact size: it stays in the line's cache for as long as the line lives.
    thread_local std::vector<SearchMatch> result, next;
    result.clear();
    if (!matches_) return {};
    for (const auto& weak : *matches_) {
        auto search = weak.lock();
        if (!search) continue;
        for (const auto& span : search->query.find_all(text)) {
            // Later spans win: cut the overlapped parts out of what is there.
            next.clear();
            for (auto& e : result) {
                if (e.end <= span.start || e.start >= span.end) {
                    next.push_back(std::move(e));
                    continue;
                }
                if (e.start < span.start) next.push_back(SearchMatch{e.search, e.start, uint32_t(span.start)});
                if (e.end > span.end) next.push_back(SearchMatch{e.search, uint32_t(span.end), e.end});
            }
            next.push_back(SearchMatch{weak, uint32_t(span.start), uint32_t(span.end)});
            result.swap(next);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const SearchMatch& a, const SearchMatch& b) { return a.start < b.start; });
    std::vector<SearchMatch> out(std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
    result.clear();
    next.clear();
    return out;
}

std::optional<SpansView> LogData::extract_search_matches(std::optional<std::string_view> column,
                                                         bool fallback_to_content) const {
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
    // a file log) none worth drawing: nothing to compute or keep.
    if (!matches_ || matches_->size == 0 || text.empty()) {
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

// The first line later than `line` (which has a timestamp) on the sorted `lines`, looked for from the end
// outward in doubling steps, then bisected between the last two steps: lines mostly belong at or near the
// end (streams interleave by a few hundred lines), so that takes a few comparisons near the end instead of
// a bisection of the whole list. Nothing when a line without timestamp is met: the list is not sorted there.
std::optional<size_t> place_from_end(const LogList& lines, const LogData& line) {
    if (lines.empty()) return 0;
    if (lines.back()->timestamp() && !(line < *lines.back())) return lines.size();
    size_t lo = 0, hi = lines.size();  // every line from `hi` on is later than `line`
    for (size_t step = 1; hi > 0; step *= 2) {
        const size_t probe = hi > step ? hi - step : 0;
        const LogData& at = *lines[probe];
        if (!at.timestamp()) return std::nullopt;
        if (!(line < at)) {
            lo = probe + 1;
            break;
        }
        hi = probe;
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const LogData& at = *lines[mid];
        if (!at.timestamp()) return std::nullopt;
        if (line < at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The same, for a line known to go at `lo` or later: looked for from `lo` onward in doubling steps.
std::optional<size_t> place_after(const LogList& lines, const LogData& line, size_t lo) {
    size_t hi = lines.size();
    for (size_t step = 1; lo + step - 1 < hi; step *= 2) {
        const size_t probe = lo + step - 1;
        const LogData& at = *lines[probe];
        if (!at.timestamp()) return std::nullopt;
        if (line < at) {
            hi = probe;
            break;
        }
        lo = probe + 1;
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const LogData& at = *lines[mid];
        if (!at.timestamp()) return std::nullopt;
        if (line < at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// A run of timed lines whose places spread far back into the list (a stream that fell behind the others):
// the places are looked up in the list as it is, in time order, each from the one before, and every block
// the lines land in is rebuilt once. False, with nothing done, where a lookup meets a line without timestamp.
bool insert_spread(LogList& lines, std::vector<LogDataPtr>& run) {
    std::vector<uint32_t> order(run.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return *run[a] < *run[b]; });
    std::vector<size_t> places;
    places.reserve(run.size());
    for (const uint32_t k : order) {
        const auto place = places.empty() ? place_from_end(lines, *run[k]) : place_after(lines, *run[k], places.back());
        if (!place) return false;
        places.push_back(*place);
    }
    std::vector<LogDataPtr> sorted;
    sorted.reserve(run.size());
    for (const uint32_t k : order) sorted.push_back(std::move(run[k]));
    lines.insert_sorted(places, sorted);
    run.clear();
    return true;
}

}  // namespace

size_t insertion_point(const LogList& lines, const LogData& line) {
    if (!line.timestamp()) return lines.size();
    if (auto place = place_from_end(lines, line)) return *place;
    // A line without timestamp on the way: the search below decides as it always has.
    size_t at = search_offset(lines, line);
    while (at < lines.size() && lines[at]->same_timestamp(line)) ++at;
    return at;
}

void insert_in_order(LogList& lines, std::vector<LogDataPtr>& run) {
    auto timed = [](const LogDataPtr& l) { return l->timestamp().has_value(); };
    auto earlier = [](const LogDataPtr& a, const LogDataPtr& b) { return *a < *b; };
    if (run.size() >= 2 && std::all_of(run.begin(), run.end(), timed)) {
        // Each line goes after every line not later than it, the run's earlier arrivals included: on a
        // sorted list that is the list merged with the run sorted stably, the list's lines first among
        // equals, from the place the run's earliest line goes. A tail far longer than the run costs more
        // to move out and back than placing the lines where they land; an unsorted tail is left to the
        // lines' own inserts.
        const size_t from = insertion_point(lines, **std::min_element(run.begin(), run.end(), earlier));
        bool mergeable = lines.size() - from <= 2 * run.size() + 4096;
        const LogData* before = nullptr;
        for (auto it = lines.begin() + std::ptrdiff_t(from); mergeable && it != lines.end(); ++it) {
            mergeable = timed(*it) && (!before || !(**it < *before));
            before = it->get();
        }
        if (mergeable) {
            if (!std::is_sorted(run.begin(), run.end(), earlier)) std::stable_sort(run.begin(), run.end(), earlier);
            std::vector<LogDataPtr> tail;
            lines.cut(from, tail);
            auto a = tail.begin(), b = run.begin();
            while (a != tail.end() || b != run.end()) {
                // Among equals the list's line comes first.
                if (b == run.end() || (a != tail.end() && !(**b < **a))) lines.push_back(std::move(*a++));
                else lines.push_back(std::move(*b++));
            }
            run.clear();
            return;
        }
        if (lines.size() - from > 2 * run.size() + 4096 && insert_spread(lines, run)) return;
    }
    for (auto& line : run) {
        const size_t at = insertion_point(lines, *line);
        lines.insert_at(at, std::move(line));
    }
    run.clear();
}

}  // namespace util

}  // namespace trelvan
