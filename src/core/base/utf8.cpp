/*
 * Validates, repairs and lower-cases UTF-8 text. sequence_at checks one sequence against the
 * well-formed byte ranges and reports how many bytes of a bad one to skip. is_valid stops at the
 * first bad sequence, with an eight-byte ASCII fast path. to_valid puts one U+FFFD per bad run,
 * and make_valid calls the two in turn. Lower-casing decodes and re-encodes through utf8proc.
 */
#include "core/base/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <utf8proc.h>

namespace trelvan::utf8 {
namespace {

// Length of the valid sequence at `i`, or 0 with `bad` set to the length of the maximal invalid subpart.
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (c < 0x80) return 1;
    size_t n;
    // lo and hi bound only the second byte. E0 needs A0..BF to exclude overlong forms, ED stops at
    // 9F to exclude surrogates, F0 starts at 90 and F4 stops at 8F to stay within U+10FFFF. Later
    // bytes are always 80..BF, and C0, C1, F5..FF and stray continuation bytes return 0 with bad
    // 1.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) {
            // bad counts the lead byte plus the continuation bytes that were fine. For example, E2
            // 82 followed by 'A' gives bad 2, so the 'A' is kept as the next character.
            bad = k;
            return 0;
        }
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) {
            bad = k;
            return 0;
        }
    }
    return n;
}

}  // namespace

bool is_valid(std::string_view s) {
    size_t i = 0, bad;
    while (i < s.size()) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // A byte with its high bit set makes the masked word nonzero, which hands that
            // position to the byte-by-byte path.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = sequence_at(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0, bad;
    while (i < s.size()) {
        const size_t n = sequence_at(s, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(s.data() + i, n);
            i += n;
        }
    }
    return out;
}

bool make_valid(std::string& text) {
    if (is_valid(text)) return true;
    text = to_valid(text);
    return false;
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // A byte that utf8proc cannot decode is copied unchanged, and the walk moves on by one
        // byte.
        if (n <= 0) {
            out += text[i++];
            continue;
        }
        utf8proc_uint8_t buf[4];
        const auto m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
        i += static_cast<size_t>(n);
    }
    return out;
}

}  // namespace trelvan::utf8
