/*
 * Checks the settings notation writer and reader. Texts and characters are written with escapes
 * and read back unchanged, and malformed input fails with a line:column message. The helpers wrap
 * the writer so each case compares one returned string. Parse results are checked either as a
 * value or as an error message. Typed access (integers within a range, unit variants, records) is
 * then checked on the parsed values.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings/ron.hpp"

using namespace trelvan;
using Kind = ron::Value::Kind;

namespace {

// Wraps write_str so each case compares the whole output, including its double quotes.
std::string written_str(std::string_view text) {
    std::string out;
    ron::write_str(out, text);
    return out;
}

// The same for write_char, whose output is framed by single quotes.
std::string written_char(char32_t c) {
    std::string out;
    ron::write_char(out, c);
    return out;
}

// Builds depth empty lists, one inside another; nested(2) gives "[[]]", which is used to probe the
// nesting limit.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(RonWriter, EscapesTextsCharacterByCharacter) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The expected forms show what gets an escape: quotes, backslash, apostrophe, control
    // characters, combining and enclosing marks, grapheme-extending spacing marks, invisible
    // spaces and joiners, line separators, private use and unassigned code points. Letters,
    // symbols, an emoji with its modifier and a spacing mark that extends nothing stay literal. An
    // invalid byte becomes the replacement character.
    const Case cases[] = {
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(\d+)", R"("\\d+")"},
        {"it's", R"("it\'s")"},
        {std::string("t\tr\rn\nz\0.", 9), R"("t\tr\rn\nz\0.")"},
        {"e\u0301", R"("e\u{301}")"},   // combining acute accent
        {"\u0488", R"("\u{488}")"},     // enclosing mark
        {"\u09BE", R"("\u{9be}")"},     // spacing mark that extends graphemes
        {"\uFF9E", R"("\u{ff9e}")"},    // halfwidth sound mark that extends graphemes
        {"\u0903", "\"\u0903\""},       // spacing mark that does not
        {"a\u00A0b", R"("a\u{a0}b")"},  // no-break space
        {"\u200B\u200D\u202E", R"("\u{200b}\u{200d}\u{202e}")"},
        {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
        {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
        {"\uE000", R"("\u{e000}")"},  // private use
        {"\u0378", R"("\u{378}")"},   // unassigned
        {"caf\u00E9 \u23FA \U0001F600\U0001F3FB \u4E2D", "\"caf\u00E9 \u23FA \U0001F600\U0001F3FB \u4E2D\""},
        {"bad\xff byte", "\"bad\uFFFD byte\""},
    };
    // The input is streamed after a failure so the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(written_str(c.text), c.expected) << c.text;
}

TEST(RonWriter, CharactersEscapeOnlyBackslashAndQuote) {
    // Unlike texts, a character keeps a newline and a double quote literal; only the apostrophe
    // and backslash are escaped.
    EXPECT_EQ(written_char(U'x'), "'x'");
    EXPECT_EQ(written_char(U'\''), R"('\'')");
    EXPECT_EQ(written_char(U'\\'), R"('\\')");
    EXPECT_EQ(written_char(U'"'), R"('"')");
    EXPECT_EQ(written_char(U'\u23FA'), "'\u23FA'");
    EXPECT_EQ(written_char(U'\n'), "'\n'");
}

TEST(RonReader, ReadsEveryWrittenTextBack) {
    // The list covers the empty text, every character the writer escapes, and the highest code
    // point, so each escape form must parse back.
    const std::string texts[] = {
        "",
        "\"'\\",
        std::string("\0\t\r\n", 4),
        "e\u0301\u0488\u200D",
        "\x1b\x7f\u00A0\u2028\uE000\u0378",
        "\U0010FFFF\U0001F600",
        "multi\nline",
    };
    // Round trip: written and then parsed, the result must hold the same bytes in text.
    for (const auto& text : texts) {
        auto v = ron::parse(written_str(text));
        ASSERT_TRUE(v) << v.message();
        EXPECT_EQ(v->text, text);
    }
    // Characters take the same round trip and come back in ch, including NUL and a lone combining
    // mark.
    for (char32_t c : {U'\'', U'\\', U'\n', U'\0', U'\u0301', U'\U0010FFFF'}) {
        auto v = ron::parse(written_char(c));
        ASSERT_TRUE(v) << v.message();
        EXPECT_EQ(v->ch, c);
    }
}

TEST(RonReader, AcceptsTheNotationsOfTextsAndIntegers) {
    struct TextCase {
        std::string ron;
        std::string text;
    };
    // These are notations the writer never produces: braced and four-digit unicode escapes, \x, an
    // escaped slash, \b and \f, raw strings with any number of hashes, and a literal newline
    // inside quotes.
    const TextCase texts[] = {
        {R"("\u{1F600}\u00e9\x41\/\b\f")", "\U0001F600\u00E9A/\b\f"},
        {R"(r"raw \n")", R"(raw \n)"},
        {R"(r##"has "# inside"##)", R"(has "# inside)"},
        {"\"raw\nbreak\"", "raw\nbreak"},
    };
    for (const auto& c : texts) {
        auto v = ron::parse(c.ron);
        ASSERT_TRUE(v) << c.ron << ": " << v.message();
        EXPECT_EQ(v->kind, Kind::Str);
        EXPECT_EQ(v->text, c.text);
    }
    struct IntCase {
        std::string ron;
        int64_t value;
    };
    // The reader accepts hex, octal and binary prefixes, underscores as separators and an explicit
    // sign; INT64_MIN shows that a magnitude one past INT64_MAX is still read when negative.
    const IntCase ints[] = {
        {"0x1F", 31}, {"0o17", 15}, {"0b101", 5},       {"1_000_000", 1000000},
        {"-42", -42}, {"+7", 7},    {"0xff_ff", 65535}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : ints) {
        auto v = ron::parse(c.ron);
        ASSERT_TRUE(v) << c.ron << ": " << v.message();
        auto n = ron::as_int(*v, INT64_MIN, INT64_MAX);
        ASSERT_TRUE(n) << c.ron << ": " << n.message();
        EXPECT_EQ(*n, c.value) << c.ron;
    }
    // Each of these parses, but as_int with the range 0 to 255 refuses it, including values too
    // large for 64 bits, and the message carries the value's position.
    for (const char* out_of_range : {"256", "-1", "18446744073709551616", "0x1_0000_0000_0000_0000"}) {
        auto v = ron::parse(out_of_range);
        ASSERT_TRUE(v) << out_of_range;
        auto n = ron::as_int(*v, 0, 255);
        ASSERT_FALSE(n) << out_of_range;
        EXPECT_EQ(n.message(), "1:1: integer out of range 0 to 255");
    }
}

TEST(RonReader, SkipsBlanksCommentsAndTrailingCommas) {
    // Block comments nest, line comments run to the newline, and trailing commas are accepted in
    // lists, maps and parenthesised groups.
    auto v = ron::parse(
        " /* a /* nested */ comment */ Name ( // line\n  a : [ 1 , 2 , ] , b : { \"k\" : () , } , "
        "c : ( 1.5e3 , -inf , 'x' , Some ( None ) , ) , ) // end");
    ASSERT_TRUE(v) << v.message();
    // A named group with fields is a Compound: its name is in text, its field names are in keys in
    // order, and items runs parallel to keys.
    EXPECT_EQ(v->kind, Kind::Compound);
    EXPECT_EQ(v->text, "Name");
    EXPECT_TRUE(v->named);
    EXPECT_EQ(v->keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(v->items[0].items.size(), 2u);
    EXPECT_EQ(v->items[1].items.size(), 2u);
    // The third field holds four items: 1.5e3, -inf, 'x' and Some(None).
    EXPECT_EQ(v->items[2].items.size(), 4u);
    // Positions are one-based. In the second line "  a : [ 1 , 2 , ] , b :", the field b is the
    // 21st character.
    EXPECT_EQ(v->key_pos[1].line, 2u);
    EXPECT_EQ(v->key_pos[1].column, 21u);
}

TEST(RonReader, RejectsMalformedTextWithItsPosition) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The reported position is the opening of an unterminated text, comment or character, and the
    // offending token otherwise; for "12abc" that is the a at column 3.
    const Case cases[] = {
        {"\"unterminated", "1:1: unterminated text"},
        {"[1,,2]", "1:4: unexpected `,`, expected a value"},
        {"(a:1", "1:5: unexpected end of text, expected `,` or `)`"},
        {"(a:1, 2)", "1:7: unexpected `2`, expected a name"},
        {"[\n  1,\n  x y]", "3:5: unexpected `y`, expected `,` or `]`"},
        {"'ab'", "1:3: unexpected `b`, expected `'` after one character"},
        {"''", "1:1: empty character"},
        {"[1] 2", "1:5: unexpected text after the value"},
        {"[1] // fine\n x", "2:2: unexpected text after the value"},
        {"/* open", "1:1: unterminated block comment"},
        {"12abc", "1:3: invalid character `a` in a number"},
        {"Some 1", "1:6: unexpected `1`, expected `(` after `Some`"},
        {R"("\q")", "1:3: unknown escape `q`"},
        {R"("\u{110000}")", "1:3: invalid character code 110000"},
        {R"("\ud800")", "1:3: invalid character code d800"},
        {R"("\xff")", "1:3: a `\\x` escape must be at most 7f"},
        {"\"\u00E9\" \xff", "1:5: invalid UTF-8"},
        {"", "1:1: unexpected end of text, expected a value"},
        {"-x", "1:1: expected a number after the sign"},
        {"#![enable(implicit_some)] 1", "1:1: unexpected `#`, expected a value"},
    };
    for (const auto& c : cases) {
        auto v = ron::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.message(), c.error) << c.text;
    }
}

TEST(RonReader, LimitsNestingTo128Levels) {
    // 128 levels are accepted, and the 129th opening bracket, at column 129, is refused.
    EXPECT_TRUE(ron::parse(nested(128)));
    auto too_deep = ron::parse(nested(129));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.message(), "1:129: nesting deeper than 128 levels");
    // Every kind of container counts.
    std::string mixed;
    for (int i = 0; i < 32; ++i) mixed += "Some(({a:[";
    EXPECT_FALSE(ron::parse(mixed + "1" + std::string(32, ']')));
    std::string open;
    // Each repetition is nine characters and opens five levels, with Some( counting as one. After
    // 25 repetitions there are 125 levels at column 225; Some( at column 230 and the parentheses
    // at 231 and 232 reach 128, so the brace at column 233 is the 129th.
    for (int i = 0; i < 26; ++i) open += "Some((({[";
    EXPECT_EQ(ron::parse(open).message(), "1:233: nesting deeper than 128 levels");
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(ron::parse(std::string(1 << 20, '[')));
}

TEST(RonReader, TypedAccessNamesWhatWasExpected) {
    auto v = ron::parse("Blue");
    ASSERT_TRUE(v);
    // A name outside the allowed variants is reported with the type name and the choices, while a
    // quoted text is refused as not being a variant at all.
    auto variant = ron::as_unit_variant(*v, "TrelvanTheme", {"Dark", "Light"});
    ASSERT_FALSE(variant);
    EXPECT_EQ(variant.message(), "1:1: unknown TrelvanTheme `Blue`, expected one of `Dark`, `Light`");
    auto text = ron::parse("\"Dark\"");
    EXPECT_EQ(ron::as_unit_variant(*text, "TrelvanTheme", {"Dark", "Light"}).message(),
              "1:1: expected a TrelvanTheme: one of `Dark`, `Light`");

    auto record = ron::parse("(a: 1,\n b: 2, a: 3)");
    ASSERT_TRUE(record);
    // open takes the parsed value, the type name used in messages and the names the record may
    // carry.
    auto reader = ron::RecordReader::open(*record, "Thing", {"Thing"});
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.message(), "2:8: duplicate field `a` in Thing");
    auto named = ron::parse("Other(a: 1)");
    // A record carrying a name outside the list is refused at its own start.
    EXPECT_EQ(ron::RecordReader::open(*named, "Thing", {"Thing"}).message(),
              "1:1: expected a Thing record, found the name `Other`");
    auto ok = ron::parse("Thing(a: 1)");
    auto ok_reader = ron::RecordReader::open(*ok, "Thing", {"Thing"});
    ASSERT_TRUE(ok_reader);
    // A missing field is reported at the record's position, 1:1, because it has no position of its
    // own.
    EXPECT_EQ(ok_reader->require("b").message(), "1:1: missing field `b` in Thing");
}
