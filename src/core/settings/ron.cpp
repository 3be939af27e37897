/*
 * Parses RON text into a Value tree and writes strings and characters back in a form the parser
 * reads again. Parsing first checks that the whole text is valid UTF-8 and rewinds. A single
 * recursive descent pass then fills each Value with its kind, payload and start position, tracking
 * line and column as bytes are consumed. Every nested list, map, Some or body passes its depth
 * down, so kMaxDepth bounds the recursion. The typed accessors and RecordReader then check kinds,
 * ranges and field names on a parsed tree, prefixing errors with the stored line:column.
 */
#include "core/settings/ron.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <utf8proc.h>

namespace trelvan::ron {
namespace {

bool is_ident_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(unsigned char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every radix used, so callers test digit_value(c) < radix to reject non-digits,
    // including the 0 that peek returns at the end.
    return 99;
}

// Unicode scalar values: at most 10FFFF and outside the surrogate range D800 to DFFF.
bool valid_scalar(uint32_t cp) {
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

std::string describe_char(unsigned char c) {
    // Printable ASCII other than the space is shown quoted; the space, controls and non-ASCII
    // bytes are shown as a hex byte.
    if (c >= 0x21 && c < 0x7F) return fmt::format("`{}`", char(c));
    return fmt::format("byte 0x{:02x}", c);
}

// Holds the text, a byte index and the matching Pos; every consuming step goes through bump, so
// the position stays in step with the index.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    Result<Value> document() {
        RON_TRY(check_utf8());
        Value v;
        RON_TRY(skip_blanks());
        // The top-level value starts at depth 0.
        RON_TRY(value(v, 0));
        RON_TRY(skip_blanks());
        // Only blanks and comments may follow the single top-level value.
        if (!eof()) return error_at(pos_, "unexpected text after the value");
        return v;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
    Pos pos_;

    bool eof() const { return i_ >= s_.size(); }
    // Reads ahead without consuming; past the end it yields 0, so callers that must tell a NUL
    // byte from the end also test eof().
    unsigned char peek(size_t k = 0) const { return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0; }
    void bump() {
        const auto c = static_cast<unsigned char>(s_[i_++]);
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++pos_.column;
        }
    }
    Status expect(char c, std::string_view what) {
        if (peek() != static_cast<unsigned char>(c) || eof()) return unexpected(what);
        bump();
        return {};
    }
    // Errors name what was found, e.g. "unexpected `]`, expected a value", or report the end of
    // the text.
    Error unexpected(std::string_view expected) const {
        if (eof()) return error_at(pos_, fmt::format("unexpected end of text, expected {}", expected));
        return error_at(pos_, fmt::format("unexpected {}, expected {}", describe_char(peek()), expected));
    }

    // Validates the whole text up front by walking it with utf8proc, so later steps such as
    // raw_char and string may take non-ASCII bytes without checking them again; an error carries
    // the position of the first bad sequence.
    Status check_utf8() {
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s_.data());
        while (!eof()) {
            if (peek() < 0x80) {
                bump();
                continue;
            }
            utf8proc_int32_t cp = 0;
            const auto n = utf8proc_iterate(p + i_, static_cast<utf8proc_ssize_t>(s_.size() - i_), &cp);
            if (n <= 0) return error_at(pos_, "invalid UTF-8");
            for (utf8proc_ssize_t k = 0; k < n; ++k) bump();
        }
        // Rewinding is required because document() parses from the start right after this check.
        i_ = 0;
        pos_ = Pos{};
        return {};
    }

    Status skip_blanks() {
        for (;;) {
            const unsigned char c = peek();
            if (eof()) return {};
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                bump();
            } else if (c == '/' && peek(1) == '/') {
                while (!eof() && peek() != '\n') bump();
            } else if (c == '/' && peek(1) == '*') {
                const Pos start = pos_;
                bump();
                bump();
                for (int depth = 1; depth > 0;) {
                    // An unclosed comment is reported where it opened, not at the end of the text.
                    if (eof()) return error_at(start, "unterminated block comment");
                    if (peek() == '/' && peek(1) == '*') {
                        bump();
                        bump();
                        ++depth;
                    } else if (peek() == '*' && peek(1) == '/') {
                        bump();
                        bump();
                        --depth;
                    } else {
                        bump();
                    }
                }
            } else {
                return {};
            }
        }
    }

    // Called before entering a container at `depth`; the check fails once a container would sit
    // deeper than kMaxDepth, which bounds the recursion of value().
    static Status enter(int depth, Pos pos) {
        if (depth + 1 > kMaxDepth) return error_at(pos, fmt::format("nesting deeper than {} levels", kMaxDepth));
        return {};
    }

    // A raw string is r, any number of #, then a double quote, as in r#"a"#; value() tests this
    // before identifiers because r also starts a name.
    bool at_raw_string() const {
        if (peek() != 'r') return false;
        size_t k = 1;
        while (peek(k) == '#') ++k;
        return peek(k) == '"';
    }

    // Sets pos before consuming anything so that typed decoders can point errors at the value's
    // first character; depth counts the enclosing containers.
    Status value(Value& out, int depth) {
        out.pos = pos_;
        const unsigned char c = peek();
        if (eof()) return unexpected("a value");
        if (c == '"') {
            out.kind = Value::Kind::Str;
            return string(out.text);
        }
        if (at_raw_string()) {
            out.kind = Value::Kind::Str;
            return raw_string(out.text);
        }
        if (c == '\'') return character(out);
        if (c == '[') return list(out, depth);
        if (c == '{') return map(out, depth);
        if (c == '(') {
            out.kind = Value::Kind::Compound;
            return body(out, depth);
        }
        // A sign or digit starts a number; signed inf and NaN are also handled by number().
        if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return number(out);
        if (is_ident_start(c)) return identified(out, depth);
        return unexpected("a value");
    }

    Status identifier(std::string& name) {
        // An r# prefix marks a raw identifier and is dropped: r#type yields the name type.
        if (peek() == 'r' && peek(1) == '#' && is_ident_start(peek(2))) {
            bump();
            bump();
        }
        if (!is_ident_start(peek()) || eof()) return unexpected("a name");
        const size_t start = i_;
        while (!eof() && is_ident_char(peek())) bump();
        name.assign(s_.substr(start, i_ - start));
        return {};
    }

    Status identified(Value& out, int depth) {
        std::string name;
        RON_TRY(identifier(name));
        // Keywords are recognised only after a whole name is read, so trueish becomes a compound
        // named trueish, not a boolean.
        if (name == "true" || name == "false") {
            out.kind = Value::Kind::Bool;
            out.boolean = name == "true";
            return {};
        }
        if (name == "inf" || name == "NaN") {
            out.kind = Value::Kind::Float;
            // A sign in front of inf or NaN goes through number() instead.
            out.number = name == "inf" ? HUGE_VAL : NAN;
            return {};
        }
        if (name == "None") {
            out.kind = Value::Kind::Option;
            return {};
        }
        if (name == "Some") {
            out.kind = Value::Kind::Option;
            RON_TRY(skip_blanks());
            RON_TRY(expect('(', "`(` after `Some`"));
            // Some counts as a nesting level, like a list or a body.
            RON_TRY(enter(depth, out.pos));
            RON_TRY(skip_blanks());
            out.items.emplace_back();
            RON_TRY(value(out.items.back(), depth + 1));
            RON_TRY(skip_blanks());
            return expect(')', "`)` closing `Some(`");
        }
        // Any other name is a variant or a named record; a body is attached only if ( follows,
        // possibly after blanks or comments.
        out.kind = Value::Kind::Compound;
        out.text = std::move(name);
        RON_TRY(skip_blanks());
        if (peek() == '(' && !eof()) return body(out, depth);
        return {};
    }

    // Whether a `name:` pair comes next; restores the read position either way.
    bool field_follows() {
        const size_t i = i_;
        const Pos pos = pos_;
        std::string name;
        bool result = false;
        // Both Status results convert to bool, so a failed identifier just means no field; the
        // lookahead's errors are dropped because the position is reset.
        if (identifier(name) && skip_blanks()) result = peek() == ':' && !eof();
        i_ = i;
        pos_ = pos;
        return result;
    }

    Status body(Value& out, int depth) {
        RON_TRY(enter(depth, pos_));
        bump();  // (
        out.has_body = true;
        RON_TRY(skip_blanks());
        // The first element alone decides whether the whole body is key: value pairs or a tuple;
        // an empty () counts as unnamed.
        out.named = field_follows();
        return items(')', "`,` or `)`", [&]() -> Status {
            if (out.named) {
                // keys, key_pos and items stay parallel: index k of each describes the same field.
                out.key_pos.push_back(pos_);
                out.keys.emplace_back();
                RON_TRY(identifier(out.keys.back()));
                RON_TRY(skip_blanks());
                RON_TRY(expect(':', "`:` after a field name"));
                RON_TRY(skip_blanks());
            }
            out.items.emplace_back();
            return value(out.items.back(), depth + 1);
        });
    }

    // The elements of a sequence up to `close`, separated by commas, a trailing comma allowed.
    template <class Item>
    Status items(char close, const char* separator, Item&& item) {
        for (;;) {
            RON_TRY(skip_blanks());
            // Testing for close before each element allows both an empty sequence and a trailing
            // comma: [1,2,] reads 1, a comma, 2, a comma, then stops at ].
            if (peek() == close && !eof()) break;
            RON_TRY(item());
            RON_TRY(skip_blanks());
            if (peek() == ',' && !eof()) {
                bump();
                continue;
            }
            // Without a comma the next character must close the sequence, so [1 2] fails at the 2.
            if (peek() != close || eof()) return unexpected(separator);
        }
        // Consumes the closing character; the caller consumed the opener.
        bump();
        return {};
    }

    Status list(Value& out, int depth) {
        out.kind = Value::Kind::List;
        RON_TRY(enter(depth, pos_));
        bump();
        return items(']', "`,` or `]`", [&]() -> Status {
            out.items.emplace_back();
            return value(out.items.back(), depth + 1);
        });
    }

    Status map(Value& out, int depth) {
        out.kind = Value::Kind::Map;
        RON_TRY(enter(depth, pos_));
        bump();
        return items('}', "`,` or `}`", [&]() -> Status {
            // Keys and values go into items alternately, so {"a": 1} gives the items "a" and 1; a
            // key may be any value.
            out.items.emplace_back();
            RON_TRY(value(out.items.back(), depth + 1));
            RON_TRY(skip_blanks());
            RON_TRY(expect(':', "`:` after a map key"));
            RON_TRY(skip_blanks());
            out.items.emplace_back();
            return value(out.items.back(), depth + 1);
        });
    }

    // Digits of `radix` with `_` allowed after the first one.
    Status digits(int radix, uint64_t& magnitude, bool& overflow) {
        // The first character must be a digit of the radix and _ is accepted only after it, so _1
        // fails while 1_000 reads 1000.
        if (digit_value(peek()) >= radix || eof()) return unexpected("a digit");
        while (!eof() && (digit_value(peek()) < radix || peek() == '_')) {
            if (peek() != '_') {
                const auto d = static_cast<uint64_t>(digit_value(peek()));
                // Flags overflow when magnitude * radix + d would not fit 64 bits, e.g. a 17th hex
                // digit after sixteen Fs; the magnitude then wraps, and as_int rejects the value
                // through the flag.
                if (magnitude > (UINT64_MAX - d) / static_cast<uint64_t>(radix)) overflow = true;
                magnitude = magnitude * static_cast<uint64_t>(radix) + d;
            }
            bump();
        }
        return {};
    }

    Status number(Value& out) {
        // Remembered so that the whole float text, sign included, can be read again below.
        const size_t start = i_;
        if (peek() == '+' || peek() == '-') {
            out.negative = peek() == '-';
            bump();
            // After a sign a name may only be inf or NaN; -foo fails at the position where the
            // value began.
            if (is_ident_start(peek())) {
                std::string name;
                RON_TRY(identifier(name));
                if (name != "inf" && name != "NaN") return error_at(out.pos, "expected a number after the sign");
                out.kind = Value::Kind::Float;
                out.number = name == "NaN" ? NAN : (out.negative ? -HUGE_VAL : HUGE_VAL);
                return {};
            }
        }
        // Integers keep sign and magnitude apart; as_int combines them and checks the range.
        out.kind = Value::Kind::Int;
        int radix = 10;
        // 0x, 0o and 0b select radix 16, 8 or 2; such numbers never take a fraction or an
        // exponent.
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            radix = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
            bump();
            bump();
        }
        RON_TRY(digits(radix, out.magnitude, out.overflow));
        if (radix == 10) {
            bool is_float = false;
            // A fraction needs a digit right after the dot, so in 1. the dot is left unconsumed
            // for the caller.
            if (peek() == '.' && digit_value(peek(1)) < 10) {
                is_float = true;
                bump();
                while (!eof() && (digit_value(peek()) < 10 || peek() == '_')) bump();
            }
            if (peek() == 'e' || peek() == 'E') {
                is_float = true;
                bump();
                if (peek() == '+' || peek() == '-') bump();
                uint64_t ignored = 0;
                bool ignored_overflow = false;
                // Exponent digits are only validated here; from_chars below computes the value.
                RON_TRY(digits(10, ignored, ignored_overflow));
            }
            if (is_float) {
                // from_chars accepts neither _ separators nor a leading +, so both are stripped:
                // +1_000.5 becomes 1000.5, while a - is kept.
                std::string cleaned;
                for (char c : s_.substr(start, i_ - start))
                    if (c != '_' && c != '+') cleaned.push_back(c);
                out.kind = Value::Kind::Float;
                std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), out.number);
            }
        }
        // A number must not run into a name character, so 12px or 0x1g is rejected instead of
        // being read as two tokens.
        if (is_ident_char(peek()) && !eof())
            return error_at(pos_, fmt::format("invalid character {} in a number", describe_char(peek())));
        return {};
    }

    // Reads exactly `count` hex digits into cp, most significant digit first.
    Status hex_escape(size_t count, uint32_t& cp) {
        for (size_t k = 0; k < count; ++k) {
            if (digit_value(peek()) >= 16 || eof()) return unexpected("a hexadecimal digit");
            cp = cp * 16 + static_cast<uint32_t>(digit_value(peek()));
            bump();
        }
        return {};
    }

    // After the backslash of an escape.
    Status escape(char32_t& out) {
        // Errors about the escape's value point at the character after the backslash.
        const Pos start = pos_;
        const unsigned char c = peek();
        if (eof()) return unexpected("an escape");
        bump();
        // Escapes that stand for one fixed character: the escape letter, then the character.
        static constexpr std::pair<unsigned char, char32_t> kSimple[] = {
            {'"', '"'},  {'\'', '\''}, {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
            {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'}, {'0', '\0'},
        };
        for (const auto& [letter, meaning] : kSimple) {
            if (c == letter) {
                out = meaning;
                return {};
            }
        }
        switch (c) {
            case 'x': {
                uint32_t cp = 0;
                RON_TRY(hex_escape(2, cp));
                // \x spells only ASCII: \x41 reads A, while \x80 fails.
                if (cp > 0x7F) return error_at(start, "a `\\x` escape must be at most 7f");
                out = cp;
                return {};
            }
            case 'u': {
                uint32_t cp = 0;
                if (peek() == '{') {
                    bump();
                    size_t n = 0;
                    while (!eof() && peek() != '}') {
                        if (++n > 6) return error_at(start, "a `\\u{...}` escape has at most 6 digits");
                        RON_TRY(hex_escape(1, cp));
                    }
                    if (n == 0) return unexpected("a hexadecimal digit");
                    RON_TRY(expect('}', "`}`"));
                } else {
                    RON_TRY(hex_escape(4, cp));
                }
                if (!valid_scalar(cp)) return error_at(start, fmt::format("invalid character code {:x}", cp));
                out = cp;
                return {};
            }
            default:
                return error_at(start, fmt::format("unknown escape {}", describe_char(c)));
        }
    }

    // One raw character, already known to be valid UTF-8.
    char32_t raw_char() {
        // check_utf8 already validated the text, so this decode consumes at least one byte.
        utf8proc_int32_t cp = 0;
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s_.data()) + i_;
        const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s_.size() - i_), &cp);
        for (utf8proc_ssize_t k = 0; k < n; ++k) bump();
        return static_cast<char32_t>(cp);
    }

    // Decodes escapes to UTF-8 and copies every other byte as it is, including raw newlines and
    // each byte of multi-byte characters.
    Status string(std::string& out) {
        const Pos start = pos_;
        bump();
        for (;;) {
            // An unterminated string is reported where its opening quote was.
            if (eof()) return error_at(start, "unterminated text");
            const unsigned char c = peek();
            if (c == '"') break;
            if (c == '\\') {
                bump();
                char32_t cp = 0;
                RON_TRY(escape(cp));
                append_utf8(out, cp);
            } else {
                out.push_back(static_cast<char>(c));
                bump();
            }
        }
        bump();
        return {};
    }

    // The content is taken verbatim, with no escapes, up to the first double quote followed by as
    // many # as opened it: in r##"a"#b"## the content is a"#b.
    Status raw_string(std::string& out) {
        const Pos start = pos_;
        bump();  // r
        size_t hashes = 0;
        while (peek() == '#') {
            bump();
            ++hashes;
        }
        // at_raw_string already ensured a double quote here.
        bump();  // "
        const size_t content = i_;
        for (;;) {
            if (eof()) return error_at(start, "unterminated raw text");
            if (peek() == '"') {
                size_t k = 0;
                while (k < hashes && peek(1 + k) == '#') ++k;
                if (k == hashes) {
                    out.assign(s_.substr(content, i_ - content));
                    // Skips the closing quote and its hashes, hashes + 1 characters in all.
                    for (size_t j = 0; j <= hashes; ++j) bump();
                    return {};
                }
            }
            bump();
        }
    }

    Status character(Value& out) {
        out.kind = Value::Kind::Char;
        bump();
        if (eof()) return unexpected("a character");
        // An empty '' is rejected explicitly; the closing quote that must follow limits the
        // literal to one character.
        if (peek() == '\'') return error_at(out.pos, "empty character");
        if (peek() == '\\') {
            bump();
            RON_TRY(escape(out.ch));
        } else {
            out.ch = raw_char();
        }
        // text also receives the UTF-8 spelling of the character.
        append_utf8(out.text, out.ch);
        return expect('\'', "`'` after one character");
    }
};

}  // namespace

Error error_at(Pos pos, std::string_view message) {
    // Messages read like "3:14: unexpected ...", with 1-based line and column.
    return make_error(fmt::format("{}:{}: {}", pos.line, pos.column, message));
}

Result<Value> parse(std::string_view text) {
    // A fresh Parser for each call; the returned tree holds its own copies of all text and keeps
    // no views into `text`.
    return Parser(text).document();
}

Result<bool> as_bool(const Value& v) {
    if (v.kind != Value::Kind::Bool) return error_at(v.pos, "expected `true` or `false`");
    return v.boolean;
}

Result<std::string> as_string(const Value& v) {
    if (v.kind != Value::Kind::Str) return error_at(v.pos, "expected a text in double quotes");
    return v.text;
}

Result<char32_t> as_char(const Value& v) {
    if (v.kind != Value::Kind::Char) return error_at(v.pos, "expected one character in single quotes");
    return v.ch;
}

Result<int64_t> as_int(const Value& v, int64_t min, int64_t max) {
    if (v.kind != Value::Kind::Int) return error_at(v.pos, "expected an integer");
    const auto out_of_range = [&] { return error_at(v.pos, fmt::format("integer out of range {} to {}", min, max)); };
    // The range is checked on the magnitude before negating: a negative value may reach 2^63, a
    // positive one 2^63 - 1, so -9223372036854775808 maps straight to INT64_MIN.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (v.overflow || v.magnitude > (v.negative ? kMinMagnitude : kMinMagnitude - 1)) return out_of_range();
    const int64_t n = !v.negative                    ? static_cast<int64_t>(v.magnitude)
                      : v.magnitude == kMinMagnitude ? INT64_MIN
                                                     : -static_cast<int64_t>(v.magnitude);
    // Then the caller's bounds apply; both are inclusive.
    if (n < min || n > max) return out_of_range();
    return n;
}

Result<const Value*> as_option(const Value& v) {
    if (v.kind != Value::Kind::Option) return error_at(v.pos, "expected `None` or `Some(...)`");
    // None has no items, and identified() gives Some exactly one.
    return v.items.empty() ? nullptr : &v.items.front();
}

Result<const std::vector<Value>*> as_list(const Value& v) {
    if (v.kind != Value::Kind::List) return error_at(v.pos, "expected a list in `[...]`");
    return &v.items;
}

Result<const std::vector<Value>*> as_map(const Value& v) {
    if (v.kind != Value::Kind::Map) return error_at(v.pos, "expected a map in `{...}`");
    return &v.items;
}

Result<size_t> as_unit_variant(const Value& v, std::string_view enum_name,
                               std::initializer_list<std::string_view> variants) {
    std::string expected;
    // Builds the list used in error messages, e.g. `Line`, `Matches`, `Timestamp` for three
    // variants.
    for (auto name : variants) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
    // A compound without a leading name, such as () or a tuple, is rejected here.
    if (v.kind != Value::Kind::Compound || v.text.empty())
        return error_at(v.pos, fmt::format("expected a {}: one of {}", enum_name, expected));
    size_t index = 0;
    for (auto name : variants) {
        if (name == v.text) {
            // A known variant written with a body, such as Line() or Line(1), is rejected.
            if (v.has_body) return error_at(v.pos, fmt::format("the {} `{}` takes no value", enum_name, name));
            return index;
        }
        ++index;
    }
    return error_at(v.pos, fmt::format("unknown {} `{}`, expected one of {}", enum_name, v.text, expected));
}

Result<RecordReader> RecordReader::open(const Value& v, std::string_view record,
                                        std::initializer_list<std::string_view> names) {
    // Accepts a named body or an empty (); a tuple body or a bare name fails.
    if (v.kind != Value::Kind::Compound || !v.has_body || (!v.named && !v.items.empty()))
        return error_at(v.pos, fmt::format("expected a {} record with named fields in `(...)`", record));
    // A leading name is optional, but when present it must be one of `names`.
    if (!v.text.empty()) {
        bool known = false;
        for (auto name : names) known = known || name == v.text;
        if (!known) return error_at(v.pos, fmt::format("expected a {} record, found the name `{}`", record, v.text));
    }
    // Duplicates are found through a set of views into v.keys; the error points at the key's
    // second occurrence.
    if (v.keys.size() > 1) {
        std::unordered_set<std::string_view> seen;
        for (size_t k = 0; k < v.keys.size(); ++k)
            if (!seen.insert(v.keys[k]).second)
                return error_at(v.key_pos[k], fmt::format("duplicate field `{}` in {}", v.keys[k], record));
    }
    // The reader keeps a pointer to v and a view of `record`, so both must outlive it.
    return RecordReader(v, record);
}

const Value* RecordReader::find(std::string_view key) const {
    // Linear search; open() already rejected duplicate keys, so at most one field matches.
    for (size_t k = 0; k < value_->keys.size(); ++k)
        if (value_->keys[k] == key) return &value_->items[k];
    return nullptr;
}

Result<const Value*> RecordReader::require(std::string_view key) const {
    if (const Value* v = find(key)) return v;
    return error_at(value_->pos, fmt::format("missing field `{}` in {}", key, record_));
}

void append_utf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buf[4];
    // Appends as many bytes as utf8proc reports for the encoded code point.
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool needs_unicode_escape(char32_t c) {
    const auto cp = static_cast<utf8proc_int32_t>(c);
    // Code points that utf8proc rejects, surrogates included, are always escaped.
    if (!utf8proc_codepoint_valid(cp)) return true;
    const utf8proc_property_t* p = utf8proc_get_property(cp);
    const auto category = static_cast<utf8proc_category_t>(p->category);
    // Emoji modifiers break graphemes like extenders but are not grapheme extenders themselves.
    const bool emoji_modifier = c >= 0x1F3FB && c <= 0x1F3FF;
    // Grapheme extenders and nonspacing or enclosing marks are escaped, except the emoji
    // modifiers, which fall through to the category test below.
    if ((p->boundclass == UTF8PROC_BOUNDCLASS_EXTEND && !emoji_modifier) || category == UTF8PROC_CATEGORY_MN ||
        category == UTF8PROC_CATEGORY_ME)
        return true;
    // The space is a separator like the others in the list but is written literally.
    if (c == ' ') return false;
    // Controls, formats, surrogates, private use, unassigned code points and separators other than the space.
    static constexpr utf8proc_category_t kUnprintable[] = {
        UTF8PROC_CATEGORY_CC, UTF8PROC_CATEGORY_CF, UTF8PROC_CATEGORY_CS, UTF8PROC_CATEGORY_CO,
        UTF8PROC_CATEGORY_CN, UTF8PROC_CATEGORY_ZL, UTF8PROC_CATEGORY_ZP, UTF8PROC_CATEGORY_ZS,
    };
    return std::find(std::begin(kUnprintable), std::end(kUnprintable), category) != std::end(kUnprintable);
}

namespace {

void write_escaped(std::string& out, char32_t c) {
    static constexpr std::pair<char32_t, std::string_view> kShort[] = {
        {'\\', "\\\\"}, {'"', "\\\""}, {'\'', "\\'"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"}, {'\0', "\\0"},
    };
    for (const auto& [ch, escaped] : kShort) {
        if (c == ch) {
            out += escaped;
            return;
        }
    }
    if (needs_unicode_escape(c)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
        append_utf8(out, c);
    }
}

}  // namespace

void write_str(std::string& out, std::string_view utf8) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    size_t i = 0;
    // Walks the text one code point at a time so that each can be escaped on its own.
    while (i < utf8.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(utf8.size() - i), &cp);
        if (n <= 0) {
            // A stray byte would make the whole stored text unreadable; keep the rest of it.
            append_utf8(out, U'\uFFFD');
            // Skipping one byte resynchronises on the next: a, byte FF, b is written as a, U+FFFD,
            // b.
            ++i;
            continue;
        }
        write_escaped(out, static_cast<char32_t>(cp));
        i += static_cast<size_t>(n);
    }
    out.push_back('"');
}

void write_char(std::string& out, char32_t c) {
    // A value that is not a scalar is replaced by U+FFFD, so the output is valid UTF-8.
    if (!valid_scalar(static_cast<uint32_t>(c))) c = U'\uFFFD';
    out.push_back('\'');
    // Only the backslash and the single quote are escaped; every other character, controls
    // included, is written raw, which the reader's raw_char accepts.
    if (c == '\\' || c == '\'') out.push_back('\\');
    append_utf8(out, c);
    out.push_back('\'');
}

}  // namespace trelvan::ron
