/*
 * Tests how AppConfig is turned into RON text and back by config::to_ron and config::from_ron, and
 * how config::load and config::save use a storage. The writer must produce one compact line in a
 * fixed field order. The reader accepts more than the writer ever produces and reports errors as
 * line:column messages. load falls back to new settings when there is no storage, no stored text,
 * or a text that fails to decode. For version fields that are absent, None, 2 or -1, load also
 * resets the colours of searches with the built-in names. The helpers build stored texts and a
 * config whose values sit at the edges of their ranges.
 */
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <set>

#include "core/base/logging.hpp"
#include "core/settings/config.hpp"
#include "core/settings/storage.hpp"

using namespace trelvan;

namespace {

// Fixed ids let the expected texts be compared byte for byte.
const Uuid kId1 = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const Uuid kId2 = *Uuid::parse("6ba7b810-9dad-41d1-80b4-00c04fd430c8");

// A stored text with the given saved searches and version field, the rest as new settings write it.
std::string settings_text(std::string_view version_field, std::string_view searches) {
    // version_field is placed in front of saved_searches and must end with a comma when it is not
    // empty, for example "version:Some(1),". An empty argument gives a text with no version key at
    // all.
    return fmt::format(
        "({}saved_searches:[{}],context:None,suppress_version_check:None,theme:Light,"
        "custom_column_config:None,proxy_config:None)",
        version_field, searches);
}

// An empty id draws a new random UUID, so each call without an id yields a distinct search. The
// colour text is wrapped in double parentheses, so "1,2,3,4" becomes color:((1,2,3,4)).
std::string search_text(std::string_view name, std::string_view color, std::string_view id = "") {
    return fmt::format(R"((id:"{}",name:"{}",query:"x",color:(({})),icon:'*',default:false))",
                       id.empty() ? Uuid::new_v4().to_string() : std::string(id), name, color);
}

using trelvan::testing::LogCapture;

// Everything the records can hold, at the edges of their ranges.
AppConfig full_config() {
    // The values sit at their edges: the minimum int32 version, channels of 0 and 255, the highest
    // code point as an icon, and text with quotes, backslashes, tabs, a newline and combining
    // marks. There is also an empty name and query, and a column version of UINT16_MAX.
    AppConfig c;
    c.version = INT32_MIN;
    c.saved_searches.push_back(SavedSearch{.id = kId1,
                                           .name = "say \"hi\" \\ it's\t\u0301\u00A0\u23FA",
                                           .query = Regex::must(R"~(\d+ "(?<name>\w+)" ')~"),
                                           .color = Color32{0, 1, 254, 255},
                                           .icon = U'\'',
                                           .is_default = true});
    c.saved_searches.push_back(SavedSearch{.id = kId2,
                                           .name = "",
                                           .query = Regex::must(""),
                                           .color = Color32{255, 255, 255, 0},
                                           .icon = U'\U0010FFFF',
                                           .is_default = false});
    c.saved_searches.push_back(
        SavedSearch{.id = Uuid::new_v4(), .name = "n", .query = Regex::must("a"), .color = {}, .icon = U'\\'});
    c.saved_searches.push_back(
        SavedSearch{.id = Uuid::new_v4(), .name = "nl", .query = Regex::must("b"), .color = {}, .icon = U'\n'});
    c.context = "ctx\n\"x\"";
    c.suppress_version_check = std::unordered_set<std::string>{"1.2.0", "", "v\u0301"};
    c.theme = TrelvanTheme::Dark;
    // emplace switches the optional map on and returns a reference to the new empty map.
    auto& sets = c.custom_column_config.emplace();
    CustomColumnConfig set{.name = "pods", .regex = R"((?P<level>\w+))", .version = UINT16_MAX, .column_data = {}};
    // Covers every built-in column kind, plus custom names that are empty or that need escaping.
    const LogColumn kinds[] = {LogColumn::Line,       LogColumn::Matches,          LogColumn::Timestamp,
                               LogColumn::Actions,    LogColumn::Content,          LogColumn::custom("level"),
                               LogColumn::custom(""), LogColumn::custom("\"q\"\\")};
    const std::optional<bool> facets[] = {std::nullopt, true, false};
    const LogType types[] = {LogType::All, LogType::K8s, LogType::File};
    // The index cycles through the three facet states and log types, alternates visible, and sets
    // is_default where i % 4 is 1. For example, i = 5 gives visible false, facet false, log type
    // File and is_default true.
    for (size_t i = 0; i < std::size(kinds); ++i)
        set.column_data.push_back(CustomColumnData{.ty = kinds[i],
                                                   .visible = i % 2 == 0,
                                                   .facet = facets[i % 3],
                                                   .log_type = types[i % 3],
                                                   .is_default = i % 4 == 1,
                                                   .name = "col " + std::to_string(i)});
    // The writer emits map keys in byte order, as the B, a, b order in the next test shows, so the
    // order of insertion here does not matter.
    sets.emplace("b-set", set);
    sets.emplace("a-set", CustomColumnConfig{.name = "", .regex = "", .version = 0, .column_data = {}});
    c.proxy_config = ProxyConfig{.use_proxy = true, .proxy_url = "http://proxy:3128"};
    return c;
}

}  // namespace

// New settings hold two built-in searches with random ids. Fixing those ids makes the exact text
// checkable: one line with no spaces, version Some(1), the unset optionals as None, and the theme
// Light.
TEST(Config, NewSettingsAreWrittenAsOneCompactLine) {
    AppConfig c = config::new_settings();
    ASSERT_EQ(c.saved_searches.size(), 2u);
    c.saved_searches[0].id = kId1;
    c.saved_searches[1].id = kId2;
    EXPECT_EQ(
        config::to_ron(c),
        "(version:Some(1),saved_searches:["
        R"((id:"0f8fad5b-d9cb-469f-a165-70867728950e",name:"Errors",query:".*\\s((?i)error|fatal|failed(?-i))\\s.*",)"
        "color:((233,64,64,255)),icon:'\u23FA',default:true),"
        R"((id:"6ba7b810-9dad-41d1-80b4-00c04fd430c8",name:"Warnings",query:".*\\s((?i)warn(?-i))\\s.*",)"
        "color:((255,136,68,255)),icon:'\u23FA',default:false)],"
        "context:None,suppress_version_check:None,theme:Light,custom_column_config:None,proxy_config:None)");
}

// Checks that quotes and backslashes are escaped, and that set optionals are wrapped in Some(...).
// An empty set is written as Some([]). Map keys come in byte order, with "B" before "a". A
// column's sample and id are never written. A column built with only ty and visible is written
// with facet None, log_type All, is_default false and an empty name.
TEST(Config, WritesEveryFieldOfEveryRecord) {
    AppConfig c;
    c.version = -3;
    c.saved_searches.push_back(SavedSearch{
        .id = kId1, .name = R"(say "hi")", .query = Regex::must(R"(\d+)"), .color = {1, 2, 3, 4}, .icon = U'\''});
    c.context = "prod";
    // emplace makes an empty set, which must be written as Some([]), not None.
    c.suppress_version_check.emplace();
    c.theme = TrelvanTheme::Dark;
    auto& sets = c.custom_column_config.emplace();
    sets["b"] = CustomColumnConfig{.name = "n", .regex = R"((?P<a>\w+))", .version = 2, .column_data = {}};
    sets["b"].column_data.push_back(CustomColumnData{.ty = LogColumn::custom("a"),
                                                     .visible = true,
                                                     .facet = false,
                                                     .log_type = LogType::K8s,
                                                     .is_default = true,
                                                     .name = "a",
                                                     .sample = "never stored"});
    sets["b"].column_data.push_back(CustomColumnData{.ty = LogColumn::Timestamp, .visible = false});
    sets["a"] = CustomColumnConfig{.name = "", .regex = "", .version = 0, .column_data = {}};
    sets["B"] = sets["a"];
    c.proxy_config = ProxyConfig{.use_proxy = false, .proxy_url = ""};
    EXPECT_EQ(config::to_ron(c),
              "(version:Some(-3),saved_searches:["
              R"((id:"0f8fad5b-d9cb-469f-a165-70867728950e",name:"say \"hi\"",query:"\\d+",color:((1,2,3,4)),)"
              R"(icon:'\'',default:false)],context:Some("prod"),suppress_version_check:Some([]),theme:Dark,)"
              R"(custom_column_config:Some({"B":(name:"",regex:"",version:0,column_data:[]),)"
              R"("a":(name:"",regex:"",version:0,column_data:[]),)"
              R"~("b":(name:"n",regex:"(?P<a>\\w+)",version:2,column_data:[)~"
              R"((ty:Custom("a"),visible:true,facet:Some(false),log_type:K8s,is_default:true,name:"a"),)"
              R"((ty:Timestamp,visible:false,facet:None,log_type:All,is_default:false,name:"")])}),)"
              "proxy_config:Some((use_proxy:false,proxy_url:\"\")))");
}

// Writes the edge-case config and reads it back. The result must equal the original apart from the
// column ids, and writing it again must give text of the same length.
TEST(Config, EveryValueSurvivesARoundTrip) {
    const AppConfig original = full_config();
    const std::string text = config::to_ron(original);
    // find and rfind agree only when there is at most one newline. So the newline inside the
    // context text must be written escaped.
    EXPECT_EQ(text.find('\n'), text.rfind('\n'));  // only inside the newline icon
    auto read = config::from_ron(text);
    ASSERT_TRUE(read) << read.message() << "\n" << text;
    // Column ids are not stored: every load draws new ones.
    auto& original_columns = original.custom_column_config->at("b-set").column_data;
    auto& read_columns = read->custom_column_config->at("b-set").column_data;
    ASSERT_EQ(read_columns.size(), original_columns.size());
    // Each column that is read back must have a new id. Copying the original id back lets the
    // whole config then be compared with operator==.
    for (size_t i = 0; i < read_columns.size(); ++i) {
        EXPECT_NE(read_columns[i].id, original_columns[i].id);
        read_columns[i].id = original_columns[i].id;
    }
    EXPECT_EQ(*read, original);
    EXPECT_EQ(config::to_ron(*read).size(), text.size());
}

TEST(Config, ReadsLenientlyWhatTheWriterNeverProduces) {
    const std::string text = R"~(AppConfig( // leading name and comments
        version: Some(0b1), future_key: [1, {"x": (a: 'y')}],
        saved_searches: [
            SavedSearch(id: "0F8FAD5BD9CB469FA16570867728950E", name: "e", query: r"\d", color: Color32((0x10, 0o20, 0b10000, 1_6)),
                icon: '\u{23fa}', default: true, edit_mode: true, unknown: None,),
        ],
        suppress_version_check: Some(["1.0", "1.0", "2.0",]),
        theme: Light,
        custom_column_config: Some({
            "k": CustomColumnConfig(name: "first", regex: "a", column_data: []),
            "k": (name: "later", regex: "(?P<x>.)", extra: 1, column_data: [
                CustomColumnData(ty: Custom("x"), visible: true, is_default: false, name: "x", other: 2.5),
                (id: "6ba7b810-9dad-41d1-80b4-00c04fd430c8", ty: Line, visible: false, is_default: true, name: ""),
            ],),
        }),
        proxy_config: Some(ProxyConfig(use_proxy: true, proxy_url: "p", password: "hidden")),
    ) /* trailing */ )~";
    auto c = config::from_ron(text);
    ASSERT_TRUE(c) << c.message();
    // Some(0b1) reads as 1.
    EXPECT_EQ(c->version, 1);
    ASSERT_EQ(c->saved_searches.size(), 1u);
    const SavedSearch& s = c->saved_searches[0];
    EXPECT_EQ(s.id, kId1);
    EXPECT_EQ(s.query.source(), R"(\d)");
    // 0x10, 0o20, 0b10000 and 1_6 each read as 16.
    EXPECT_EQ(s.color, (Color32{16, 16, 16, 16}));
    EXPECT_EQ(s.icon, U'\u23FA');
    // A stored edit_mode of true is ignored, and the field stays false.
    EXPECT_FALSE(s.edit_mode);
    EXPECT_FALSE(c->context);
    // The repeated "1.0" collapses into one entry of the set.
    EXPECT_EQ(*c->suppress_version_check, (std::unordered_set<std::string>{"1.0", "2.0"}));
    ASSERT_EQ(c->custom_column_config->size(), 1u);
    const CustomColumnConfig& set = c->custom_column_config->at("k");
    EXPECT_EQ(set.name, "later");
    // The later "k" entry replaced the first one. It has no version field, so version reads as 0.
    EXPECT_EQ(set.version, 0);
    ASSERT_EQ(set.column_data.size(), 2u);
    EXPECT_EQ(set.column_data[0].ty, LogColumn::custom("x"));
    // A missing facet reads as empty, and the next line shows that a missing log_type reads as
    // All.
    EXPECT_FALSE(set.column_data[0].facet);
    EXPECT_EQ(set.column_data[0].log_type, LogType::All);
    // An id given in the text is kept exactly.
    EXPECT_EQ(set.column_data[1].id, kId2);
    // The unknown password field is dropped, leaving only use_proxy and proxy_url.
    EXPECT_EQ(c->proxy_config, (ProxyConfig{true, "p"}));

    // A column entry without an id gets a new one at every load.
    auto again = config::from_ron(text);
    ASSERT_TRUE(again);
    EXPECT_NE(again->custom_column_config->at("k").column_data[0].id, set.column_data[0].id);
    EXPECT_EQ(again->custom_column_config->at("k").column_data[1].id, kId2);
}

// Each malformed text must fail with exactly this message. The position is the line:column where
// the problem starts: 1:32 points at the second theme key, and 1:26 at the theme value. A missing
// required field is reported at the start of its record, such as 1:1.
TEST(Config, RejectsTextsThatBreakTheRecords) {
    // A complete valid search, reused in the cases where only a later part of the text is broken.
    const std::string good = search_text("s", "1,2,3,4", kId1.to_string());
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"(saved_searches:[])", "1:1: missing field `theme` in AppConfig"},
        {"(theme:Light)", "1:1: missing field `saved_searches` in AppConfig"},
        {"(saved_searches:[],theme:Light,theme:Dark)", "1:32: duplicate field `theme` in AppConfig"},
        {"(saved_searches:[],theme:Blue)", "1:26: unknown TrelvanTheme `Blue`, expected one of `Dark`, `Light`"},
        {"(saved_searches:[],theme:\"Light\")", "1:26: expected a TrelvanTheme: one of `Dark`, `Light`"},
        {"Config(saved_searches:[],theme:Light)", "1:1: expected a AppConfig record, found the name `Config`"},
        {"(saved_searches:[],theme:Light) x", "1:33: unexpected text after the value"},
        {"(version:Some(2147483648),saved_searches:[],theme:Light)",
         "1:15: integer out of range -2147483648 to 2147483647"},
        {"(version:1,saved_searches:[],theme:Light)", "1:10: expected `None` or `Some(...)`"},
        {"(saved_searches:[(id:\"x\",name:\"n\",query:\"x\",color:((1,2,3,4)),icon:'*',default:false)],theme:Light)",
         "1:22: `x` is not a UUID"},
        {"(saved_searches:[(id:\"" + kId1.to_string() +
             "\",name:\"n\",query:\"x\",color:((1,2,3,4)),default:false)],theme:Light)",
         "1:18: missing field `icon` in SavedSearch"},
        {"(saved_searches:[(id:\"" + kId1.to_string() +
             "\",name:\"n\",query:\"(x\",color:((1,2,3,4)),icon:'*',default:false)],theme:Light)",
         "1:76: missing ): (x"},
        {"(saved_searches:[(id:\"" + kId1.to_string() +
             "\",name:\"n\",query:\"x\",color:((1,2,3,256)),icon:'*',default:false)],theme:Light)",
         "1:94: integer out of range 0 to 255"},
        {"(saved_searches:[(id:\"" + kId1.to_string() +
             "\",name:\"n\",query:\"x\",color:((1,2,3)),icon:'*',default:false)],theme:Light)",
         "1:87: expected four colour channels (r,g,b,a)"},
        {"(saved_searches:[(id:\"" + kId1.to_string() +
             "\",name:\"n\",query:\"x\",color:((1,2,3,4)),icon:\"*\",default:false)],theme:Light)",
         "1:103: expected one character in single quotes"},
        {"(saved_searches:[Search" + good + "],theme:Light)",
         "1:18: expected a SavedSearch record, found the name `Search`"},
        {"(saved_searches:[" + good + "],theme:Light,proxy_config:Some((use_proxy:true)))",
         "1:153: missing field `proxy_url` in ProxyConfig"},
        {"(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\",regex:\"\",version:65536,"
         "column_data:[])}))",
         "1:90: integer out of range 0 to 65535"},
        {"(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\",regex:\"\",column_data:[(ty:"
         "Level,visible:true,is_default:false,name:\"\")])}))",
         "1:99: unknown LogColumn `Level`, expected one of `Line`, `Matches`, `Timestamp`, `Actions`, `Content`, "
         "`Custom`"},
        {"(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\",regex:\"\",column_data:[(ty:"
         "Line,visible:true,is_default:false,name:\"\",log_type:Pod)])}))",
         "1:151: unknown LogType `Pod`, expected one of `All`, `K8s`, `File`"},
        {"(saved_searches:[],theme:Light,custom_column_config:Some({1:(name:\"n\",regex:\"\",column_data:[])}))",
         "1:59: expected a text in double quotes"},
    };
    for (const auto& c : cases) {
        auto read = config::from_ron(c.text);
        // The failing text is printed with whichever case parses wrongly or gives another message.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.message(), c.error) << c.text;
    }
}

// Five searches go through each version case. With Some(1), every colour stays as stored.
// Otherwise, each search named exactly Errors or Warnings gets the built-in red or orange, while
// the lower-case "errors" and "Other" keep their own colours. Every other field is kept as read,
// and the result always has version 1.
TEST(Config, LoadMigratesOlderSchemasByTheBuiltInNames) {
    const std::string searches = search_text("Errors", "0,0,255,255") + "," + search_text("errors", "0,0,255,255") +
                                 "," + search_text("Errors", "1,1,1,1") + "," + search_text("Warnings", "0,255,0,255") +
                                 "," + search_text("Other", "9,9,9,9");
    const Color32 red{233, 64, 64, 255}, orange{255, 136, 68, 255}, blue{0, 0, 255, 255};
    struct Case {
        std::string version_field;
        std::vector<Color32> colors;
    };
    const Case cases[] = {
        {"version:Some(1),", {blue, blue, {1, 1, 1, 1}, {0, 255, 0, 255}, {9, 9, 9, 9}}},
        {"version:None,", {red, blue, red, orange, {9, 9, 9, 9}}},
        {"", {red, blue, red, orange, {9, 9, 9, 9}}},
        {"version:Some(2),", {red, blue, red, orange, {9, 9, 9, 9}}},
        {"version:Some(-1),", {red, blue, red, orange, {9, 9, 9, 9}}},
    };
    // Every case overwrites the same key in this one storage.
    auto storage = storage::Storage::open(std::nullopt);
    for (const auto& c : cases) {
        const std::string text = settings_text(c.version_field, searches);
        // The text is also read directly, so the loaded searches can be compared field by field
        // against the values before migration.
        const auto as_read = config::from_ron(text);
        ASSERT_TRUE(as_read) << as_read.message();
        storage->set(config::kStorageKey, text);
        const AppConfig loaded = config::load(storage.get());
        EXPECT_EQ(loaded.version, 1) << text;
        ASSERT_EQ(loaded.saved_searches.size(), c.colors.size());
        for (size_t i = 0; i < c.colors.size(); ++i) {
            EXPECT_EQ(loaded.saved_searches[i].color, c.colors[i]) << c.version_field << " #" << i;
            EXPECT_EQ(loaded.saved_searches[i].id, as_read->saved_searches[i].id);
            EXPECT_EQ(loaded.saved_searches[i].name, as_read->saved_searches[i].name);
            EXPECT_EQ(loaded.saved_searches[i].query, as_read->saved_searches[i].query);
            EXPECT_EQ(loaded.saved_searches[i].icon, as_read->saved_searches[i].icon);
            EXPECT_EQ(loaded.saved_searches[i].is_default, as_read->saved_searches[i].is_default);
        }
        // Saving the migrated config must write version Some(1) at the very start of the stored
        // text.
        config::save(loaded, *storage);
        EXPECT_EQ(storage->get(config::kStorageKey)->rfind("(version:Some(1),", 0), 0u);
    }
}

// load gives new settings for a null storage, for a storage with nothing under the key, and for a
// text that fails to decode, and in the last case it logs the decode error. A valid text with an
// empty search list stays empty, with or without a version field.
TEST(Config, LoadFallsBackToNewSettings) {
    const auto is_new = [](const AppConfig& c) {
        return c.version == 1 && c.saved_searches.size() == 2 && c.saved_searches[0].name == "Errors" &&
               c.theme == TrelvanTheme::Light && !c.context && !c.suppress_version_check && !c.custom_column_config &&
               !c.proxy_config;
    };
    EXPECT_TRUE(is_new(config::load(nullptr)));
    auto storage = storage::Storage::open(std::nullopt);
    EXPECT_TRUE(is_new(config::load(storage.get())));

    for (const char* empty_list : {"version:Some(1),", ""}) {
        storage->set(config::kStorageKey, settings_text(empty_list, ""));
        EXPECT_TRUE(config::load(storage.get()).saved_searches.empty()) << empty_list;
    }

    LogCapture logs;
    storage->set(config::kStorageKey, "(saved_searches:[],theme:Light,theme:Dark)");
    EXPECT_TRUE(is_new(config::load(storage.get())));
    // The logged line repeats the reader's message, including its line:column position.
    EXPECT_TRUE(0 < logs.count_lines("Failed to decode RON: 1:32: duplicate field `theme` in AppConfig"));
}

// Each call builds both built-in searches with new random ids, so the four ids from two calls are
// all distinct. The Errors source, .*\s((?i)error|fatal|failed(?-i))\s.*, has 37 characters once
// its RON escaping is removed.
TEST(Config, BuiltInSearchesHaveFreshIdsEveryTime) {
    const auto a = config::default_saved_searches();
    const auto b = config::default_saved_searches();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].name, "Errors");
    EXPECT_EQ(a[0].query.source().size(), 37u);
    EXPECT_TRUE(a[0].is_default);
    EXPECT_EQ(a[1].name, "Warnings");
    EXPECT_EQ(a[1].query.source().size(), 23u);
    EXPECT_FALSE(a[1].is_default);
    EXPECT_EQ(a[1].icon, U'\u23FA');
    // The pattern needs whitespace on both sides of the word and ignores case inside its group, so
    // FAILED between spaces matches.
    EXPECT_TRUE(a[0].query.is_match("12:00 connection FAILED here"));
    EXPECT_FALSE(a[1].query.is_match("no warning word"));
    std::set<Uuid> ids{a[0].id, a[1].id, b[0].id, b[1].id};
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_FALSE(a[0].edit_mode);
}

// A live search made from a saved one gets a new id on every call. It keeps the saved name, query,
// icon and colour.
TEST(Config, LiveSearchFromSavedSearchGetsItsOwnId) {
    const SavedSearch saved = config::default_saved_searches()[0];
    const SearchPtr a = search_from_saved_search(saved);
    const SearchPtr b = search_from_saved_search(saved);
    EXPECT_NE(a->id, saved.id);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->name(), "Errors");
    EXPECT_EQ(a->query, saved.query);
    EXPECT_EQ(a->icon(), saved.icon);
    EXPECT_EQ(a->color(), saved.color);
}

// Two LogColumn values are equal when their kind matches and, for custom columns, their name too.
// Nine inserts therefore give seven entries, and a custom column named Line is not the built-in
// Line. Content sits at variant index 4, after Line, Matches, Timestamp and Actions.
TEST(LogColumn, EqualAndHashedByKindAndCustomName) {
    std::unordered_set<LogColumn> set{LogColumn::Line,        LogColumn::Matches,     LogColumn::Timestamp,
                                      LogColumn::Actions,     LogColumn::Content,     LogColumn::custom("a"),
                                      LogColumn::custom("b"), LogColumn::custom("a"), LogColumn::Timestamp};
    EXPECT_EQ(set.size(), 7u);
    EXPECT_TRUE(set.count(LogColumn::custom("a")));
    EXPECT_FALSE(set.count(LogColumn::custom("Line")));
    EXPECT_NE(LogColumn::custom(""), LogColumn::Line);
    EXPECT_EQ(LogColumn(LogColumn::Content).index(), 4u);
    EXPECT_EQ(std::hash<LogColumn>{}(LogColumn::custom("x")), std::hash<LogColumn>{}(LogColumn::custom("x")));
}
