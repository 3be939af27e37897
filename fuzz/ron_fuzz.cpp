// Feeds arbitrary bytes to the RON reader and checks that whatever it accepts survives a write and a read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/settings/config.hpp"
#include "core/settings/ron.hpp"

using namespace trelvan;

namespace {

// Prints which check failed and the text involved, then aborts so the fuzzer keeps the input as a
// crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// Settings that from_ron accepts must be accepted again after to_ron and compare equal; rejected
// input ends the check.
void check_settings_round_trip(std::string_view text) {
    auto read = config::from_ron(text);
    if (!read) return;
    const std::string written = config::to_ron(*read);
    auto again = config::from_ron(written);
    if (!again) fail("written settings rejected", again.message() + "\n" + written);
    // Column ids are not stored, so they are drawn anew.
    if (read->custom_column_config && again->custom_column_config) {
        // Columns pair up by position; where a list changed length, the extra columns keep their
        // fresh ids and the comparison below fails anyway.
        for (auto& [key, set] : *again->custom_column_config) {
            auto& original = read->custom_column_config->at(key);
            for (size_t i = 0; i < set.column_data.size() && i < original.column_data.size(); ++i)
                set.column_data[i].id = original.column_data[i].id;
        }
    }
    if (!(*again == *read)) fail("settings changed by a round trip", written);
}

// Valid UTF-8 written as a RON string must parse back to a Str value with exactly the same text.
void check_text_round_trip(std::string_view text) {
    if (!utf8::is_valid(text)) return;
    std::string written;
    ron::write_str(written, text);
    auto back = ron::parse(written);
    if (!back) fail("written text rejected", back.message() + "\n" + written);
    if (back->kind != ron::Value::Kind::Str || back->text != text) fail("text changed by a round trip", written);
}

}  // namespace

// A bare parse that must only not crash, then both round trips.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ron::parse(text);
    check_settings_round_trip(text);
    check_text_round_trip(text);
    return 0;
}
