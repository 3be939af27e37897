#pragma once

#include <cstddef>

namespace trelvan::record_slabs {

// Memory for the records of log lines, which come by the million and mostly live as long as their log.
// Each thread fills a slab of its own front to back; a slab's pages are made present in one call when it
// is mapped, which costs far less than taking a page fault for every page, and a slab is unmapped when
// the last record in it is released. Records carry no allocator header.
// A thread's first slab is small, so a short log costs little; the later ones are large and asked for in
// huge pages, where the first touch of each small page would cost as much as a fault.
inline constexpr size_t kSlabBytes = size_t(2) << 20;  // the largest slab, and what each slab is aligned to
inline constexpr size_t kFirstSlabBytes = size_t(256) << 10;
// Larger records are left to the general allocator.
inline constexpr size_t kMaxRecordBytes = size_t(64) << 10;

// What a record's address is a multiple of.
inline constexpr size_t kRecordAlign = 8;

// `bytes` at most kMaxRecordBytes. Null when no slab could be mapped.
void* allocate(size_t bytes);
// Gives back what allocate returned.
void release(void* record);
// For measurements of what a line costs: the bytes of all slabs mapped now, and the bytes of all records
// the calling thread was given (each rounded up to kRecordAlign).
size_t mapped_bytes();
size_t handed_out_by_this_thread();

}  // namespace trelvan::record_slabs
