#include "core/logs/line_assembler.hpp"

namespace trelvan {

size_t line_cut_end(std::string_view text) {
    const size_t size = text.size();
    for (size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for its lead
        const size_t len = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return len > back ? size - back : size;
    }
    return size;
}

void LineAssembler::keep(std::string_view bytes) {
    // A line a quarter of the bound long gets room for the longest at once: growing by doubling from there
    // would copy it twice more and hold twice the bound while it last grew.
    if (pending_.size() + bytes.size() > pending_.capacity() && pending_.size() >= max_ / 4) pending_.reserve(max_ + 2);
    pending_.append(bytes);
}

}  // namespace trelvan
