#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trelvan {

// A 128-bit UUID. new_v4() draws a random version 4 id from a fast per-thread generator.
class Uuid {
public:
    constexpr Uuid() = default;
    constexpr Uuid(uint64_t hi, uint64_t lo) : hi_(hi), lo_(lo) {}

    static Uuid new_v4();
    // The version 4 UUID that 64 random bits stand for, for ids kept by the million: the bits can be kept in
    // place of the id, and different bits give different ids.
    static Uuid v4_from_bits(uint64_t bits);
    // Accepts the hyphenated 8-4-4-4-12 form and the 32-digit simple form, either case.
    static std::optional<Uuid> parse(std::string_view text);

    // 36-character lower-case hyphenated form.
    std::string to_string() const;

    bool is_nil() const { return hi_ == 0 && lo_ == 0; }
    uint64_t hi() const { return hi_; }
    uint64_t lo() const { return lo_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    uint64_t hi_ = 0;
    uint64_t lo_ = 0;
};

// Uniform random integers in [lo, hi] from the same per-thread generator.
uint64_t random_u64();
int random_int(int lo, int hi);

}  // namespace trelvan

template <>
struct std::hash<trelvan::Uuid> {
    size_t operator()(const trelvan::Uuid& u) const noexcept { return u.hi() ^ (u.lo() * 0x9e3779b97f4a7c15ULL); }
};
