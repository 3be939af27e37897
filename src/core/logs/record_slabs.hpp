#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace trelvan::record_slabs {

// Memory for the records of log lines, which come by the million and mostly live as long as their log.
// Each log has a `Pool` of slabs of its own, so its records never share a slab with another log's and
// closing it gives all of them back. Threads working for a log fill its slabs front to back, each its own
// piece of the log's current slab at a time, so a log has one slab partly filled rather than one per thread
// (and the next, which a thread maps ahead, outside the lock);
// a slab's pages are made present in one call when it is mapped, which costs far less than taking a page
// fault for every page, and a slab is unmapped when the last record in it is released.
// Records carry no allocator header.
// The first slab of a log is small, so a short log costs little; the later ones are large
// and asked for in huge pages, where the first touch of each small page would cost as much as a fault.
inline constexpr size_t kSlabBytes = size_t(2) << 20;  // the largest slab, and what each slab is aligned to
inline constexpr size_t kFirstSlabBytes = size_t(256) << 10;
// What a thread takes of the current slab at a time (or the rest of the slab, or a larger record's size).
inline constexpr size_t kPieceBytes = size_t(64) << 10;
// Larger records are left to the general allocator.
inline constexpr size_t kMaxRecordBytes = size_t(64) << 10;

// What a record's address is a multiple of.
inline constexpr size_t kRecordAlign = 8;

// The slabs one log's records are made in. It keeps the slabs no thread is filling right now for the next
// one that fills; once it is gone, each of its slabs goes with its last record. When a pool and the last of
// its slabs are gone, the general allocator's free pages are given back as well: what the log's other data
// took there goes back to the system while other logs stay open.
class Pool {
public:
    Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();
    // What the pool's slabs hold on to: it goes with the last of them.
    struct Owner;

private:
    friend class Filling;
    friend void* allocate(size_t bytes);
    struct Cursor {
        char* slab = nullptr;
        size_t used = 0;
        size_t size = 0;        // where the piece ends in its slab
        uint32_t reserved = 0;  // holds on the slab taken for records the piece has yet to make
    };
    // Gives `c` a new piece of at least `bytes`, its old one being used up; false when no slab could be mapped.
    bool next_piece(Cursor& c, size_t bytes);
    std::mutex mutex_;
    std::vector<Cursor> idle_;  // pieces with room left that no filling holds
    Cursor current_;            // the slab pieces are cut from, up to `used`
    char* next_ = nullptr;      // a large slab mapped ahead, to cut from once the current one is used up
    bool mapping_next_ = false;
    Owner* owner_;  // outlives the pool until its last slab is gone
};

// While it lives, the calling thread's records come from `pool` (an inner one wins until it ends).
class Filling {
public:
    explicit Filling(Pool& pool);
    ~Filling();
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    friend void* allocate(size_t bytes);
    Pool& pool_;
    Pool::Cursor cursor_;
    Filling* outer_;
};

// `bytes` at most kMaxRecordBytes, from the slabs of the calling thread's filling. Null outside a filling
// or when no slab could be mapped: the caller then uses the general allocator.
void* allocate(size_t bytes);
// Gives back what allocate returned.
void release(void* record);

// A record too large for a slab, from the general allocator, counted in held_bytes; and its release.
void* allocate_large(size_t bytes);
void release_large(void* record);

// The bytes the records of all logs hold: their slabs and their large records.
size_t held_bytes();
// The most the records of all logs may hold before the readers stop reading: half of physical memory unless
// set otherwise.
size_t limit();
void set_limit(size_t bytes);  // 0: the default again
inline bool over_limit() {
    return held_bytes() >= limit();
}
// What a reader stopped at the limit says on its stream status.
std::string over_limit_reason();
// For measurements of what a line costs: the bytes of all slabs mapped now, and the bytes of all records
// the calling thread was given (each rounded up to kRecordAlign).
size_t mapped_bytes();
size_t handed_out_by_this_thread();

}  // namespace trelvan::record_slabs
