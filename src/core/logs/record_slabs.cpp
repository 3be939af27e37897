#include "core/logs/record_slabs.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace trelvan::record_slabs {
namespace {

// At the start of every slab: the number of records in it, plus one while a thread still fills it.
struct alignas(64) Header {
    std::atomic<uint32_t> holds{1};
    size_t bytes = 0;  // the slab's size
};
constexpr size_t kAlign = kRecordAlign;
std::atomic<size_t> g_mapped{0};

char* map_slab(size_t bytes) {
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
    new (slab) Header();
    reinterpret_cast<Header*>(slab)->bytes = bytes;
    return slab;
}

void drop(char* slab) {
    auto* header = reinterpret_cast<Header*>(slab);
    if (header->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const size_t bytes = header->bytes;
        header->~Header();
        munmap(slab, bytes);
        g_mapped.fetch_sub(bytes, std::memory_order_relaxed);
    }
}

// The slab this thread fills; its hold is dropped when the slab is full or the thread ends.
struct Current {
    char* slab = nullptr;
    size_t used = 0;
    size_t size = 0;
    size_t handed_out = 0;  // bytes of all records this thread was given, for measurements
    ~Current() {
        if (slab) drop(slab);
    }
};

thread_local Current current;

}  // namespace

void* allocate(size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (!current.slab || current.used + bytes > current.size) {
        const size_t size = current.slab ? kSlabBytes : kFirstSlabBytes;
        char* fresh = map_slab(size);
        if (!fresh) return nullptr;
        if (current.slab) drop(current.slab);
        current.slab = fresh;
        current.used = sizeof(Header);
        current.size = size;
    }
    void* record = current.slab + current.used;
    current.used += bytes;
    current.handed_out += bytes;
    reinterpret_cast<Header*>(current.slab)->holds.fetch_add(1, std::memory_order_relaxed);
    return record;
}

void release(void* record) {
    drop(reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t(kSlabBytes - 1)));
}

size_t handed_out_by_this_thread() { return current.handed_out; }

size_t mapped_bytes() { return g_mapped.load(std::memory_order_relaxed); }

}  // namespace trelvan::record_slabs
