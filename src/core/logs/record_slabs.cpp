#include "core/logs/record_slabs.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include <fmt/format.h>

namespace trelvan::record_slabs {
namespace {

// At the start of every slab: the number of records in it, plus one while its pool cuts pieces from it, and
// for each piece a filling or the pool holds, one for the piece and one for every record it may still make.
struct alignas(64) Header {
    std::atomic<uint32_t> holds{1};
    size_t bytes = 0;  // the slab's size
    Pool::Owner* owner = nullptr;
};
constexpr size_t kAlign = kRecordAlign;
std::atomic<size_t> g_mapped{0};

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TRELVAN_GLIBC_HEAP 1
#endif

// A log's data in the general allocator sits in the arenas of the threads that made it, the helper pool's above
// all. The trim below gives back free pages inside every arena, but the free top end only of the main one; in
// another thread's arena that end is given back only by a free that leaves it above the trim threshold, which
// rises with every large block freed, and small freed blocks wait in the fast bins until the trim sweeps them
// into it. So the threshold is fixed at 128 KiB, a top keeps no pad, and freed blocks join their neighbours at
// once (no fast bins).
void set_heap_policy() {
#ifdef TRELVAN_GLIBC_HEAP
    static const bool once = [] {
        (void)mallopt(M_MXFAST, 0);
        (void)mallopt(M_TRIM_THRESHOLD, 128 << 10);
        (void)mallopt(M_TOP_PAD, 0);
        return true;
    }();
    (void)once;
#endif
}

// Gives the general allocator's free pages back. Under a sanitizer the allocator is the sanitizer's, and glibc's
// trim would only set up arenas that no thread of ours attached to.
void trim_heap() {
#ifdef TRELVAN_GLIBC_HEAP
    (void)malloc_trim(0);
#endif
}
std::atomic<size_t> g_large{0};
std::atomic<size_t> g_limit{0};

}  // namespace

// A log's slabs and its pool: one hold for each slab mapped and one for the pool. When the last goes, the log
// has let go of everything it had, and the free pages its other data left in the general allocator's heaps go
// back to the system too.
struct Pool::Owner {
    std::atomic<size_t> holds{1};

    void release() {
        if (holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        delete this;
        trim_heap();
    }
};

namespace {

char* map_slab(size_t bytes, Pool::Owner* owner) {
    // Map the slab's alignment and more, and keep an aligned part: a record finds its slab by masking its
    // address.
    const size_t span = kSlabBytes + bytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kSlabBytes - 1) & ~uintptr_t(kSlabBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const uintptr_t tail = start + span - (aligned + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    char* slab = reinterpret_cast<char*>(aligned);
    if (bytes == kSlabBytes) (void)madvise(slab, bytes, MADV_HUGEPAGE);
    (void)madvise(slab, bytes, MADV_POPULATE_WRITE);  // without it the pages come one fault at a time
    g_mapped.fetch_add(bytes, std::memory_order_relaxed);
    auto* header = new (slab) Header();
    header->bytes = bytes;
    header->owner = owner;
    owner->holds.fetch_add(1, std::memory_order_relaxed);
    return slab;
}

void drop(char* slab, uint32_t holds = 1) {
    auto* header = reinterpret_cast<Header*>(slab);
    if (header->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) {
        const size_t bytes = header->bytes;
        Pool::Owner* owner = header->owner;
        header->~Header();
        munmap(slab, bytes);
        g_mapped.fetch_sub(bytes, std::memory_order_acq_rel);
        owner->release();
    }
}

thread_local Filling* t_filling = nullptr;
thread_local size_t t_handed_out = 0;  // bytes of all records this thread was given, for measurements

}  // namespace

Pool::Pool() : owner_(new Owner()) { set_heap_policy(); }

Pool::~Pool() {
    for (const Cursor& c : idle_) drop(c.slab, 1 + c.reserved);
    if (current_.slab) drop(current_.slab);
    if (next_) drop(next_);
    owner_->release();
}

bool Pool::next_piece(Cursor& c, size_t bytes) {
    // Slabs are mapped outside the lock, since making a slab's pages present takes a while: past seven eighths
    // of a large slab the thread taking a piece maps the next one ahead, so that no thread waits for one.
    // Holds this call lets go of: the used-up piece's (its own and those it kept for records it did not
    // make), slabs no more pieces come from.
    char* done[6];
    uint32_t done_holds[6] = {1, 1, 1, 1, 1, 1};
    size_t n_done = 0;
    if (c.slab) {
        done_holds[n_done] = 1 + c.reserved;
        done[n_done++] = c.slab;
        c.reserved = 0;
    }
    char* fresh = nullptr;  // a slab this thread mapped
    size_t fresh_size = 0;
    for (;;) {
        bool ahead = false, carved = false;
        {
            std::lock_guard lock(mutex_);
            auto room = [&] { return current_.slab && current_.size - current_.used >= bytes; };
            if (fresh) {
                if (!room()) {
                    if (current_.slab) done[n_done++] = current_.slab;
                    current_ = Cursor{fresh, sizeof(Header), fresh_size};
                } else if (!next_ && fresh_size == kSlabBytes) {
                    next_ = fresh;
                } else {
                    done[n_done++] = fresh;
                }
                fresh = nullptr;
            }
            if (!room() && next_) {
                if (current_.slab) done[n_done++] = current_.slab;
                current_ = Cursor{next_, sizeof(Header), kSlabBytes};
                next_ = nullptr;
            }
            if (room()) {
                c.slab = current_.slab;
                c.used = current_.used;
                c.size = std::min(current_.size, current_.used + std::max(bytes, kPieceBytes));
                current_.used = c.size;
                // The piece takes a hold for itself and one for every record it could make, at once: threads
                // filling one slab side by side would otherwise pass its count from core to core at every
                // record. What it does not make goes back with the piece.
                c.reserved = uint32_t((c.size - c.used) / kAlign);
                reinterpret_cast<Header*>(c.slab)->holds.fetch_add(1 + c.reserved, std::memory_order_relaxed);
                carved = true;
                ahead = !next_ && !mapping_next_ && current_.size == kSlabBytes && current_.used > kSlabBytes / 8 * 7;
                mapping_next_ = mapping_next_ || ahead;
            } else {
                fresh_size = current_.slab ? kSlabBytes : kFirstSlabBytes;
            }
        }
        if (carved) {
            for (size_t i = 0; i < n_done; ++i) drop(done[i], done_holds[i]);
            if (ahead) {
                char* next = map_slab(kSlabBytes, owner_);
                char* extra = nullptr;  // another thread's slab came first
                {
                    std::lock_guard lock(mutex_);
                    mapping_next_ = false;
                    if (!next_) next_ = next;
                    else extra = next;
                }
                if (extra) drop(extra);
            }
            return true;
        }
        fresh = map_slab(fresh_size, owner_);
        if (!fresh) {
            for (size_t i = 0; i < n_done; ++i) drop(done[i], done_holds[i]);
            c = Cursor{};  // its piece is let go of: a later call or the filling's end must not let go of it again
            return false;
        }
    }
}

Filling::Filling(Pool& pool) : pool_(pool), outer_(t_filling) {
    {
        std::lock_guard lock(pool_.mutex_);
        if (!pool_.idle_.empty()) {
            cursor_ = pool_.idle_.back();
            pool_.idle_.pop_back();
        }
    }
    t_filling = this;
}

Filling::~Filling() {
    t_filling = outer_;
    if (!cursor_.slab) return;
    std::lock_guard lock(pool_.mutex_);
    pool_.idle_.push_back(cursor_);
}

void* allocate(size_t bytes) {
    Filling* filling = t_filling;
    if (!filling) return nullptr;
    Pool::Cursor& c = filling->cursor_;
    bytes = std::max(kAlign, (bytes + kAlign - 1) & ~(kAlign - 1));  // each record within its piece's holds
    if ((!c.slab || c.used + bytes > c.size) && !filling->pool_.next_piece(c, bytes)) return nullptr;
    void* record = c.slab + c.used;
    c.used += bytes;
    t_handed_out += bytes;
    --c.reserved;  // the record's hold was taken with the piece
    return record;
}

void release(void* record) {
    drop(reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t(kSlabBytes - 1)));
}

namespace {
// Before a large record: its size, in a place that keeps the record as aligned as the allocator's blocks.
constexpr size_t kLargeHeader = alignof(std::max_align_t);
}  // namespace

void* allocate_large(size_t bytes) {
    auto* block = static_cast<char*>(::operator new(kLargeHeader + bytes));
    *reinterpret_cast<size_t*>(block) = bytes;
    g_large.fetch_add(bytes, std::memory_order_relaxed);
    return block + kLargeHeader;
}

void release_large(void* record) {
    char* block = static_cast<char*>(record) - kLargeHeader;
    g_large.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
    ::operator delete(block);
}

size_t held_bytes() {
    return g_mapped.load(std::memory_order_relaxed) + g_large.load(std::memory_order_relaxed);
}

size_t limit() {
    if (const size_t set = g_limit.load(std::memory_order_relaxed)) return set;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const size_t half = pages > 0 && page > 0 ? size_t(pages) * size_t(page) / 2 : SIZE_MAX;
    size_t expected = 0;
    g_limit.compare_exchange_strong(expected, half, std::memory_order_relaxed);
    return g_limit.load(std::memory_order_relaxed);
}

std::string over_limit_reason() {
    return fmt::format("reading stopped: the lines of the open logs take {} MiB, the most they may (half of this "
                       "machine's memory); it goes on when tabs are closed",
                       held_bytes() >> 20);
}

void set_limit(size_t bytes) {
    g_limit.store(bytes, std::memory_order_relaxed);
}

size_t handed_out_by_this_thread() { return t_handed_out; }

size_t mapped_bytes() { return g_mapped.load(std::memory_order_relaxed); }

}  // namespace trelvan::record_slabs
