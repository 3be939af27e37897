#pragma once

#include <cstddef>
#include <functional>

namespace trelvan {

// The number of slices parallel_for cuts [0, n) into: each at least `min_slice` long (one slice for a
// small range), a few per thread so that a thread slowed down by other work holds up little.
size_t slice_count(size_t n, size_t min_slice);

// Runs body(slice, begin, end) for each of the slice_count(n, min_slice) consecutive slices of [0, n) on
// a process-wide pool of helper threads (one per core less one), the calling thread taking slices too;
// returns when every slice is done. Slice k covers the k-th part of the range, so results kept per slice
// can be joined in order.
void parallel_slices(size_t n, size_t min_slice, const std::function<void(size_t, size_t, size_t)>& body);

// The same without the slice number: body(begin, end).
void parallel_for(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body);

// parallel_for, while the calling thread first runs `own` (other work that overlaps the slices) and only then
// takes slices too; returns when both are done.
void parallel_for_beside(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body,
                         const std::function<void()>& own);

}  // namespace trelvan
