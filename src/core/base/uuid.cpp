#include "core/base/uuid.hpp"

#include <random>

namespace trelvan {
namespace {

// xoshiro256** seeded once per thread from the system's entropy source.
struct Rng {
    uint64_t s[4];
    Rng() {
        std::random_device rd;
        for (auto& v : s) v = (uint64_t(rd()) << 32) ^ rd();
        if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

Rng& rng() {
    thread_local Rng r;
    return r;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint64_t random_u64() { return rng().next(); }

int random_int(int lo, int hi) {
    const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
    // Rejection sampling keeps the draw uniform.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t v;
    do v = rng().next();
    while (v >= limit);
    return int(int64_t(lo) + int64_t(v % span));
}

Uuid Uuid::new_v4() {
    uint64_t hi = rng().next();
    uint64_t lo = rng().next();
    hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return Uuid(hi, lo);
}

Uuid Uuid::v4_from_bits(uint64_t bits) {
    // The version digit takes the place of four of the bits in the first half; they go to the last digit of
    // the second half, so the bits can be read back and no two inputs meet. The rest of the second half is
    // mixed from all of them, so that it looks as random as the first.
    uint64_t mixed = bits + 0x9e3779b97f4a7c15ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    mixed ^= mixed >> 31;
    const uint64_t hi = (bits & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    const uint64_t lo = (mixed & 0x3ffffffffffffff0ULL) | 0x8000000000000000ULL |  // RFC 4122 variant
                        ((bits >> 12) & 0xfULL);
    return Uuid(hi, lo);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) return std::nullopt;
    uint64_t parts[2] = {0, 0};
    int digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        parts[digits / 16] = (parts[digits / 16] << 4) | uint64_t(v);
        ++digits;
    }
    return Uuid(parts[0], parts[1]);
}

std::string Uuid::to_string() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(36, '-');
    int pos = 0;
    for (int i = 0; i < 32; ++i) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
        const uint64_t word = i < 16 ? hi_ : lo_;
        const int shift = 60 - 4 * (i % 16);
        out[pos++] = kHex[(word >> shift) & 0xf];
    }
    return out;
}

}  // namespace trelvan
