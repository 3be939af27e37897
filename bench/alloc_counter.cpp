#include "alloc_counter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each thread counts in a slot of its own, so threads allocating side by side do not fight over one
// counter (which would slow the very work being measured); the totals are the sums over the slots. Threads
// past the number of slots share them, which stays exact.
constexpr size_t kSlots = 256;
struct alignas(64) Slot {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> allocations{0};
};
Slot g_slots[kSlots];
std::atomic<size_t> g_next_slot{0};

Slot& own_slot() {
    thread_local Slot* slot = nullptr;
    if (!slot) slot = &g_slots[g_next_slot.fetch_add(1, std::memory_order_relaxed) % kSlots];
    return *slot;
}

void* counted_alloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Slot& slot = own_slot();
    slot.bytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    slot.allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    own_slot().bytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

int64_t sum(std::atomic<int64_t> Slot::*field) {
    int64_t total = 0;
    for (const Slot& slot : g_slots) total += (slot.*field).load(std::memory_order_relaxed);
    return total;
}

}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace trelvan::bench {

int64_t heap_bytes() { return sum(&Slot::bytes); }
int64_t allocations() { return sum(&Slot::allocations); }

}  // namespace trelvan::bench
