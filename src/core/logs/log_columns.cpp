/*
 * Keeps a line's extra columns in one block, one per line: each value is either a place in the
 * line's content or bytes copied into the block. set_all interns the names and checks whether the
 * block has room for the new names and copied bytes. If it lacks room, it builds an exactly sized
 * block that copies only the values still in use, then writes the values. get, names, filled and
 * size read the block, with the pod and container taken from the line's source unless the block
 * sets them.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

#include "core/logs/log_data.hpp"
#include "core/logs/record_slabs.hpp"

namespace trelvan {

// One block per line: the header, `capacity` entries, then `room` bytes for values that are not slices of
// the line's content. A value overwritten by a copy leaves its old bytes behind until the block is remade.
// Blocks come from the slabs of the line records: a column set gives a million lines one each at once.
struct LogColumns::Block {
    struct Entry {
        uintptr_t key;  // the interned name; the low bit tells a value copied into the block
        uint32_t offset;
        uint32_t length;
        const std::string& name() const { return *reinterpret_cast<const std::string*>(key & ~uintptr_t(1)); }
        bool copied() const { return key & 1; }
    };
    const char* content = nullptr;  // the text slices point into
    uint32_t count = 0, capacity = 0;
    uint32_t used = 0, room = 0;
    bool on_heap = false;

    // The entries sit right after the header, and the copied bytes right after the `capacity`
    // entries; the static_asserts in make keep the entries aligned there.
    Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
    char* bytes() { return reinterpret_cast<char*>(entries() + capacity); }
    const char* bytes() const { return reinterpret_cast<const char*>(entries() + capacity); }
    // A slice is read from `content`, a copy from the block's own bytes, so one offset field
    // serves both kinds.
    std::string_view value(const Entry& e) const { return {(e.copied() ? bytes() : content) + e.offset, e.length}; }

    static Block* make(uint32_t capacity, uint32_t room) {
        static_assert(alignof(Entry) <= alignof(Block) && sizeof(Block) % alignof(Entry) == 0);
        static_assert(alignof(Block) <= record_slabs::kRecordAlign);
        const size_t bytes = sizeof(Block) + size_t(capacity) * sizeof(Entry) + room;
        // A block too large for a slab record comes from operator new, and on_heap makes destroy
        // free it the same way.
        void* mem = bytes <= record_slabs::kMaxRecordBytes ? record_slabs::allocate(bytes) : nullptr;
        const bool on_heap = mem == nullptr;
        if (on_heap) mem = ::operator new(bytes);
        auto* b = new (mem) Block;
        b->capacity = capacity;
        b->room = room;
        b->on_heap = on_heap;
        return b;
    }
    static void destroy(Block* b) {
        if (b->on_heap) ::operator delete(b);
        else record_slabs::release(b);
    }
    // Compares only the name pointer, so the copied bit is masked off first. Interning gives each
    // name one pointer, so equal pointers mean equal names.
    Entry* find(const std::string* key) {
        for (Entry* e = entries(); e != entries() + count; ++e)
            if ((e->key & ~uintptr_t(1)) == reinterpret_cast<uintptr_t>(key)) return e;
        return nullptr;
    }
};

namespace {

// std::less_equal gives a total order for pointers into different objects. An empty `whole` (null
// data) holds nothing, so every value is then copied.
bool inside(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> le;
    return whole.data() != nullptr && le(whole.data(), part.data()) &&
           le(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

LogColumns::~LogColumns() {
    if (custom_) Block::destroy(custom_);
}

// A column set in the block hides the source's pod or container of the same name.
std::optional<std::string_view> LogColumns::get(std::string_view key) const {
    if (custom_)
        for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + custom_->count; ++e)
            if (e->name() == key) return custom_->value(*e);
    if (key == kPodCol) return std::string_view(source_->pod);
    if (key == kContainerCol) return std::string_view(source_->container);
    return std::nullopt;
}

void LogColumns::set(std::string_view key, std::string_view value, std::string_view content) {
    set_all({{key, value}}, content);
}

void LogColumns::set_all(const std::vector<std::pair<std::string_view, std::string_view>>& values,
                         std::string_view content) {
    if (values.empty()) return;
    // Values are kept as places in the content only while every slice of the block points into the same text.
    if (custom_ && custom_->content && custom_->content != content.data()) content = {};
    // Reused across calls on a thread so that interning the keys allocates only when the vector
    // grows.
    thread_local std::vector<const std::string*> keys;
    keys.clear();
    uint64_t new_keys = 0, copies = 0;
    for (const auto& [key, value] : values) {
        keys.push_back(intern_column_key(key));
        if (!custom_ || !custom_->find(keys.back())) ++new_keys;
        // Counted even for a key already present: its old copied bytes stay behind, so a fresh
        // copy needs new room.
        if (!inside(value, content)) copies += value.size();
    }
    // A value may view this very block (set(a, *get(b))): the old block goes only after the values are in.
    Block* old = nullptr;
    // A block is remade only when it is out of entries or bytes. Otherwise values are written in
    // place, and overwritten copies leave their old bytes.
    if (!custom_ || custom_->capacity - custom_->count < new_keys || custom_->room - custom_->used < copies) {
        uint64_t kept = 0;
        const uint32_t count = custom_ ? custom_->count : 0;
        if (custom_)
            for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + count; ++e)
                kept += e->copied() ? e->length : 0;
        // The block's counts and offsets are 32-bit.
        if (count + new_keys > UINT32_MAX || kept + copies > UINT32_MAX) throw std::bad_alloc();
        // Sized exactly with no spare room. For example, 2 entries holding 5 copied bytes plus one
        // new key with a 3-byte copy make capacity 3 and room 8.
        Block* b = Block::make(uint32_t(count + new_keys), uint32_t(kept + copies));
        if (custom_) {
            b->content = custom_->content;
            for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + count; ++e) {
                Block::Entry& to = b->entries()[b->count++];
                to = *e;
                if (!e->copied()) continue;
                // Only live copied values move, packed from offset 0, so bytes left behind by
                // overwritten copies are dropped here.
                std::memcpy(b->bytes() + b->used, custom_->bytes() + e->offset, e->length);
                to.offset = b->used;
                b->used += e->length;
            }
        }
        old = std::exchange(custom_, b);
    }
    // When `content` was cleared above, the block keeps its old content pointer, which its
    // existing slices still use.
    if (content.data()) custom_->content = content.data();
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string_view value = values[i].second;
        Block::Entry* e = custom_->find(keys[i]);
        if (!e) {
            // The room check above guarantees that capacity covers every key not found.
            e = &custom_->entries()[custom_->count++];
            e->key = reinterpret_cast<uintptr_t>(keys[i]);
        }
        e->length = uint32_t(value.size());
        if (inside(value, content)) {
            e->key &= ~uintptr_t(1);
            e->offset = uint32_t(value.data() - content.data());
        } else {
            e->key |= 1;
            e->offset = custom_->used;
            if (!value.empty()) std::memcpy(custom_->bytes() + custom_->used, value.data(), value.size());
            custom_->used += uint32_t(value.size());
        }
    }
    if (old) Block::destroy(old);
}

std::vector<std::string> LogColumns::names() const {
    std::vector<std::string> out{std::string(kContainerCol), std::string(kPodCol)};
    if (custom_)
        for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + custom_->count; ++e)
            if (e->name() != kPodCol && e->name() != kContainerCol) out.push_back(e->name());
    return out;
}

size_t LogColumns::filled() const {
    // get always returns a value for these two names, since it falls back to the source.
    size_t n = !get(kPodCol)->empty() + !get(kContainerCol)->empty();
    if (custom_)
        for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + custom_->count; ++e)
            n += e->name() != kPodCol && e->name() != kContainerCol && e->length != 0;
    return n;
}

// Counts the pod and container once, even when the block also sets them.
size_t LogColumns::size() const {
    size_t n = 2;
    if (custom_)
        for (const Block::Entry* e = custom_->entries(); e != custom_->entries() + custom_->count; ++e)
            n += e->name() != kPodCol && e->name() != kContainerCol;
    return n;
}

}  // namespace trelvan
