#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/date_time.hpp"
#include "core/base/uuid.hpp"
#include "core/logs/log_list.hpp"
#include "core/logs/search.hpp"
#include "core/sync/rw_lock.hpp"

namespace trelvan {

// Where a raw line came from (pod and container), shared by all its lines. Sources are made only by
// line_source and file_line_source and live as long as the process, so a record points at its source
// without counting a reference: every thread preparing a source's lines would fight over that count.
struct LineSource {
    std::string pod;
    std::string container;

private:
    LineSource(std::string pod_name, std::string container_name)
        : pod(std::move(pod_name)), container(std::move(container_name)) {}
    friend std::shared_ptr<const LineSource> line_source(std::string_view pod, std::string_view container);
};
using LineSourcePtr = std::shared_ptr<const LineSource>;

// The source of a pod's container: the same one for the same names, for the life of the process.
LineSourcePtr line_source(std::string_view pod, std::string_view container);

// The source of file logs: empty pod and container.
const LineSourcePtr& file_line_source();

// One line as a reader delivers it, without its line terminator.
struct RawLogLine {
    LineSourcePtr source;
    std::string line;

    const std::string& pod() const { return source->pod; }
    const std::string& container() const { return source->container; }
};

// Lines of one source packed back to back in one buffer, so a reader hands the worker hundreds of lines
// with one allocation instead of one per line.
struct LineBatch {
    LineSourcePtr source;
    std::string text;
    std::vector<uint32_t> ends;  // where each line ends in `text`
    bool cut = false;            // its last line was cut at the readers' bound of a line

    size_t size() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    std::string_view line(size_t i) const {
        const uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void append(std::string_view line) {
        text.append(line);
        ends.push_back(uint32_t(text.size()));
    }
};

// One highlighted span of a column text, in byte offsets [start, end).
struct SearchMatch {
    WeakSearch search;
    uint32_t start = 0;
    uint32_t end = 0;
};

// A column name interned for the life of the process, so per-line caches key on a pointer.
const std::string* intern_column_key(std::string_view name);

// A text longer than this has its spans computed by the log's worker (as the line arrives and whenever its
// searches or columns change), never by a frame: a long line with many matches would hold the window.
inline constexpr size_t kDrawnSpanBytes = 16 * 1024;

// Column key of a line's content in the highlight cache.
inline constexpr std::string_view kDefaultContentCol = "__DEFAULT_CONTENT_COL__";
inline constexpr std::string_view kPodCol = "Pod";
inline constexpr std::string_view kContainerCol = "Container";

// The column values of a line: always "Container" and "Pod" (from the shared source), plus custom values.
// The custom values share one block, made when a column set first gives the line some: a value that is a
// slice of the line's content is kept as its place there, any other value is copied into the block.
class LogColumns {
public:
    // A null source stands for the file source.
    explicit LogColumns(const LineSourcePtr& source) : source_(source ? source.get() : file_line_source().get()) {}
    LogColumns(const LogColumns&) = delete;
    LogColumns& operator=(const LogColumns&) = delete;
    ~LogColumns();

    std::optional<std::string_view> get(std::string_view key) const;
    // `content` is the line's text: values that are slices of it are not copied. It must outlive the columns.
    void set(std::string_view key, std::string_view value, std::string_view content = {});
    // Sets several values, making room for all of them at once.
    void set_all(const std::vector<std::pair<std::string_view, std::string_view>>& values,
                 std::string_view content = {});
    // "Container", "Pod", then the custom keys in the order they were first set.
    std::vector<std::string> names() const;
    size_t size() const;
    // Columns with a non-empty value: only those get highlight spans.
    size_t filled() const;

private:
    struct Block;
    const LineSource* source_;  // lives as long as the process
    Block* custom_ = nullptr;
};

class LogData;

// Intrusive shared pointer of a LogData: eight bytes per list entry, one allocation per line.
class LogDataPtr {
public:
    LogDataPtr() = default;
    LogDataPtr(std::nullptr_t) {}
    LogDataPtr(const LogDataPtr& o) : p_(o.p_) { retain(); }
    LogDataPtr(LogDataPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    LogDataPtr& operator=(LogDataPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~LogDataPtr() { release(); }

    LogData* get() const { return p_; }
    LogData* operator->() const { return p_; }
    LogData& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const LogDataPtr& a, const LogDataPtr& b) { return a.p_ == b.p_; }
    long use_count() const;

private:
    friend class LogData;
    explicit LogDataPtr(LogData* p) : p_(p) {}
    void retain() const;
    void release();
    LogData* p_ = nullptr;
};

// A read view of a highlight span list; keeps the line's highlight cache read-locked while it lives.
class SpansView {
public:
    SpansView(std::shared_lock<SmallSharedMutex> lock, const std::vector<SearchMatch>* spans)
        : lock_(std::move(lock)), spans_(spans) {}
    const std::vector<SearchMatch>& operator*() const { return *spans_; }
    const std::vector<SearchMatch>* operator->() const { return spans_; }

private:
    std::shared_lock<SmallSharedMutex> lock_;
    const std::vector<SearchMatch>* spans_;
};

// One parsed line. timestamp, content, id and date_time never change; columns, matches and the
// highlight cache each have their own lock (taken in that order).
class LogData {
public:
    struct Init {
        std::optional<int64_t> timestamp;
        std::string_view content;
        uint64_t id_bits = 0;  // random: the line's id is the version 4 UUID they stand for
        LineSourcePtr source;
        std::vector<WeakSearch> matches;
        std::optional<DateTime> date_time;
        // Set by a caller that checked it: the line as read is the timestamp in the one form `date_time` gives
        // back, a blank and the content.
        bool stamped_line = false;
    };
    // The record, its text and the searches it matched share one place (a slab's, for all but huge lines).
    static LogDataPtr create(const Init& init) { return create(init, init.source); }
    // The same with the source given apart (`init.source` unused), for a description reused line by line, and
    // the line as read (`init.content` a view into it; empty when the content is the whole line).
    static LogDataPtr create(const Init& init, const LineSourcePtr& source, std::string_view line = {});

    std::optional<int64_t> timestamp() const {
        return (flags_ & kHasTimestamp) ? std::optional<int64_t>(timestamp_) : std::nullopt;
    }
    std::string_view content() const { return {text_ + content_at(), content_len_}; }
    // The text every search is tested on, whenever it is added: the line as read, its timestamp included.
    // Most lines begin with their timestamp in the one form `date_time` gives back, so only the content is
    // kept and the line is rebuilt into `buffer`; the others keep their whole line.
    std::string_view search_text(std::string& buffer) const;
    Uuid id() const { return Uuid::v4_from_bits(id_bits_); }
    std::optional<DateTime> date_time() const;

    // The reader cut the line at its bound: the row says so. Marked only while no other thread has the line.
    bool cut() const { return flags_ & kCut; }
    void mark_cut() { flags_ |= kCut; }

    // Gives a line without a timestamp of its own the log's last one; only while no other thread has the line.
    void carry_timestamp(int64_t timestamp) {
        flags_ |= kHasTimestamp;
        timestamp_ = timestamp;
    }

    // Column values under the column lock.
    std::optional<std::string> column(std::string_view key) const;
    std::vector<std::string> column_names() const;
    void set_column(std::string_view key, std::string_view value);
    // Several values under one hold of the column lock.
    void set_columns(const std::vector<std::pair<std::string_view, std::string_view>>& values);
    template <class F>
    auto with_columns(F&& f) const {
        std::shared_lock lock(columns_lock_);
        return f(columns_);
    }

    // The searches the line matched, under the matches lock.
    std::vector<WeakSearch> matches() const;
    // Appends the line's searches to `out` (a buffer the caller keeps), under one hold of the matches lock.
    void append_matches_to(std::vector<WeakSearch>& out) const;
    void add_match(WeakSearch search);
    // Keeps only the entries whose search is alive and whose id differs from `id`; true when any went.
    bool remove_matches_of(const Uuid& id);
    bool has_matches() const;

    // Highlight spans of a column (none: the content). A column the line has no value for gives the
    // content's spans when `fallback_to_content` is set, and nothing otherwise. A drawing asks `for_drawing`:
    // it gets no spans, rather than computing them, for a text longer than kDrawnSpanBytes whose spans the
    // worker has not stored yet.
    std::optional<SpansView> extract_search_matches(std::optional<std::string_view> column,
                                                    bool fallback_to_content, bool for_drawing = false) const;
    // Fills the cache for the content and every column the line has a value for.
    void extract_all_search_matches() const;
    // Empties the highlight cache (sets it absent).
    void clear_search_matches() const;
    bool has_search_match_cache() const;

    // Records compare by timestamp only: an absent timestamp is less than any present one.
    friend bool operator<(const LogData& a, const LogData& b) {
        const bool ha = a.flags_ & kHasTimestamp, hb = b.flags_ & kHasTimestamp;
        if (!ha || !hb) return !ha && hb;
        return a.timestamp_ < b.timestamp_;
    }
    bool same_timestamp(const LogData& o) const {
        const bool ha = flags_ & kHasTimestamp, hb = o.flags_ & kHasTimestamp;
        return ha == hb && (!ha || timestamp_ == o.timestamp_);
    }


private:
    friend class LogDataPtr;
    struct MatchList;
    using Cache = std::vector<std::pair<const std::string*, std::vector<SearchMatch>>>;
    LogData(const Init& init, const LineSourcePtr& source, void* matches_place, std::string_view line, bool whole_line,
            bool date_time_apart);
    ~LogData();
    static void destroy(LogData* p);
    std::vector<SearchMatch> compute_spans(std::string_view text) const;

    // kOwnHeap: the record has an allocation of its own rather than a place in a slab. kOwnMatches: the match
    // list has an allocation of its own rather than the place after the text.
    // kStampedLine: the line as read was the timestamp, a blank and the content. kWholeLine: the text is the
    // line as read, after its length and the content's place in it. kCut: see cut().
    // kDateTimeApart: the date-time is not the timestamp's instant (a leap second, an instant past the
    // nanosecond range, or one given apart), and its seconds and nanoseconds come before the text.
    static constexpr uint8_t kHasTimestamp = 1, kHasDateTime = 2, kOwnHeap = 4, kOwnMatches = 8, kStampedLine = 16,
                             kWholeLine = 32, kCut = 64, kDateTimeApart = 128;
    static constexpr size_t kApartBytes = sizeof(int64_t) + sizeof(uint32_t);
    static constexpr size_t kWholeBytes = 2 * sizeof(uint32_t);

    // Where the content starts after text_: most records hold the content alone, at once.
    size_t content_at() const { return (flags_ & (kWholeLine | kDateTimeApart)) ? content_at_apart() : 0; }
    size_t content_at_apart() const;
    // Where the line kept whole begins after text_ (with kWholeLine): after the date-time kept apart, if any,
    // come its length and its content's place in it, then the line.
    size_t whole_at() const { return (flags_ & kDateTimeApart) ? kApartBytes : 0; }
    void read_whole_place(uint32_t (&place)[2]) const;

    mutable std::atomic<uint32_t> refs_{1};
    uint32_t content_len_ = 0;
    int64_t timestamp_ = 0;  // with kHasDateTime and without kDateTimeApart, the date-time's instant too
    mutable SmallSharedMutex columns_lock_;
    mutable SmallSharedMutex matches_lock_;
    mutable SmallSharedMutex cache_lock_;
    uint8_t flags_ = 0;
    uint64_t id_bits_ = 0;
    LogColumns columns_;
    MatchList* matches_ = nullptr;  // absent while the line matched nothing
    mutable std::unique_ptr<Cache> cache_;
    char text_[];  // the text follows the record in the same allocation
};

inline void LogDataPtr::retain() const {
    if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
}
inline void LogDataPtr::release() {
    if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) LogData::destroy(p_);
    p_ = nullptr;
}
inline long LogDataPtr::use_count() const { return p_ ? long(p_->refs_.load()) : 0; }

using LogList = BlockList<LogDataPtr>;

namespace util {

// Index in the timestamp-sorted `lines` where `line` (which has a timestamp) belongs.
size_t search_offset(const LogList& lines, const LogData& line);

// Where a new record goes: the end for a record without timestamp, else after every record with an
// equal timestamp, so equal timestamps keep their arrival order.
size_t insertion_point(const LogList& lines, const LogData& line);

// The timestamps of a list's last lines, kept beside it by the one thread that inserts into it: finding where
// new lines go then reads a packed array, not a record (a likely cache miss) at every step. Whatever else
// changes the list (a clear) changes its size, and the stamps are read again from the list.
class TailStamps {
public:
    TailStamps() = default;
    explicit TailStamps(size_t keep) : keep_(keep) {}

    // Room an insert works in, kept from call to call: buffers made and freed at every run would be
    // taken from the system and given back to it each time.
    struct Scratch {
        std::vector<int64_t> list_stamps, stamps;
        std::vector<LogDataPtr> cut, sorted;
        std::vector<size_t> places;
        std::vector<uint32_t> order;
    };

private:
    friend void insert_in_order(LogList& lines, std::vector<LogDataPtr>& run, TailStamps* tail);
    void sync(const LogList& lines);
    void trim();
    size_t keep_ = size_t(1) << 15;  // at least this many of the last lines, where they have timestamps
    size_t list_size_ = SIZE_MAX;    // the size of the list they were last brought up to date with
    std::vector<int64_t> stamps_;    // of the lines [list_size_ - stamps_.size(), list_size_), all timed
    Scratch scratch_;
};

// Inserts the records of `run`, in arrival order, each where insertion_point puts it, as if one by one,
// into a list sorted by time (as a log's list is: lines without timestamp only come before its first
// timestamp); `run` is left empty. Lines of many streams that interleave near the end are merged into the
// list's tail in one pass instead of each moving the entries after it; lines that land far back (a stream
// that fell behind) are placed block by block, each block they land in rebuilt once. With `tail`, kept from
// call to call for the same list, the places are found in its stamps where they reach.
void insert_in_order(LogList& lines, std::vector<LogDataPtr>& run, TailStamps* tail = nullptr);

}  // namespace util

}  // namespace trelvan
