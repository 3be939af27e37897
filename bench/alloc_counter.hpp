#pragma once

// A counting global operator new for the benches that measure memory: the heap bytes it holds (by the
// allocator's usable sizes) and the allocations it made. Linked into the benches named in CMakeLists.txt.

#include <cstdint>

namespace trelvan::bench {

int64_t heap_bytes();
int64_t allocations();

}  // namespace trelvan::bench
