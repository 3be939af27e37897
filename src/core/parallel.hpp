#pragma once

#include <cstddef>
#include <functional>

namespace trelvan {

// Runs body(begin, end) over [0, n) split into slices on a process-wide pool of helper threads (one per
// core less one), the calling thread taking a slice too; returns when every slice is done. Small ranges
// run on the calling thread alone.
void parallel_for(size_t n, size_t min_slice, const std::function<void(size_t, size_t)>& body);

}  // namespace trelvan
