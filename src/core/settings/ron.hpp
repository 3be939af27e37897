#pragma once

// A small reader and writer for RON, the notation of the stored settings. The reader builds a value tree that
// remembers where each value started, so that typed decoders can report errors by line and column.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

// Returns the error of a failed Status or Result expression from the calling function.
#define RON_TRY(expr)                           \
    do {                                        \
        auto ron_try_ = (expr);                 \
        if (!ron_try_) return ron_try_.error(); \
    } while (0)

// Declares `name` holding the value of a Result expression, or returns its error.
#define RON_LET(name, expr)                             \
    auto name##_result_ = (expr);                       \
    if (!name##_result_) return name##_result_.error(); \
    auto name = std::move(*name##_result_)

namespace trelvan::ron {

// Deeper nesting than this rejects the text; it also bounds the reader's recursion.
inline constexpr int kMaxDepth = 128;

// 1-based line and column (in characters) of a value's first character.
struct Pos {
    uint32_t line = 1;
    uint32_t column = 1;
};

struct Value {
    enum class Kind : uint8_t {
        Bool,
        Int,
        Float,
        Str,
        Char,
        Option,  // None (no item) or Some (one item)
        List,
        Map,       // items hold key, value, key, value, ...
        Compound,  // a record, tuple, unit `()` or enumeration variant; see `name`, `has_body`, `named`
    };

    Kind kind = Kind::Bool;
    Pos pos;

    bool boolean = false;
    // Int: the magnitude with its sign; `overflow` when the magnitude does not fit 64 bits.
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    double number = 0;
    // Str and Char: the decoded text (UTF-8); Compound: its leading identifier, empty when anonymous.
    std::string text;
    char32_t ch = 0;
    // Compound: false for a bare identifier; true when a parenthesised body follows.
    bool has_body = false;
    // Compound: the body is `key: value` pairs (keys in `keys`), else a tuple of `items`.
    bool named = false;
    std::vector<std::string> keys;
    std::vector<Pos> key_pos;
    std::vector<Value> items;
};

// Reads one value; only blanks and comments may follow it.
Result<Value> parse(std::string_view text);

// An error led by "line:column: ".
Error error_at(Pos pos, std::string_view message);

// Typed access with errors that name what was expected.
Result<bool> as_bool(const Value& v);
Result<std::string> as_string(const Value& v);
Result<char32_t> as_char(const Value& v);
Result<int64_t> as_int(const Value& v, int64_t min, int64_t max);
// The inner value of Some, nullptr for None.
Result<const Value*> as_option(const Value& v);
// The items of a list.
Result<const std::vector<Value>*> as_list(const Value& v);
// The key/value pairs of a map, flattened as in Value::items.
Result<const std::vector<Value>*> as_map(const Value& v);
// The index of a bare variant name among `variants`; an error names the expected ones.
Result<size_t> as_unit_variant(const Value& v, std::string_view enum_name,
                               std::initializer_list<std::string_view> variants);

// The named fields of one record. The record may carry one of `names` in front; a key given twice rejects it.
class RecordReader {
public:
    static Result<RecordReader> open(const Value& v, std::string_view record,
                                     std::initializer_list<std::string_view> names);

    // The value of an optional key, nullptr when absent.
    const Value* find(std::string_view key) const;
    // The value of a required key; an error naming the record when absent.
    Result<const Value*> require(std::string_view key) const;

private:
    explicit RecordReader(const Value& v, std::string_view record) : value_(&v), record_(record) {}
    const Value* value_;
    std::string_view record_;
};

// Writers of the compact form.
void append_utf8(std::string& out, char32_t c);
void write_str(std::string& out, std::string_view utf8);
void write_char(std::string& out, char32_t c);

// True for characters the writer spells as \u{...}: combining marks (grapheme extenders) and characters that are
// not printable.
bool needs_unicode_escape(char32_t c);

}  // namespace trelvan::ron
