/*
 * Tests the custom-column editor by driving it two ways: directly, through EditorTest's bare
 * ExtractCustomColumnsView and AppCtx, and inside a real log tab, through LogViewTest's frame
 * harness, which clicks on drawn text. The direct tests cover generating an expression from a
 * sample line, rebuilding the column list when the regex changes, rename rules, upgrading older
 * sets, and storing sets in the config. The column list is rebuilt only by recompile, so set_regex
 * always writes the regex and then recompiles. The helpers compare whole lists by name and look
 * entries up by their custom kind.
 */
#include "logview/extract_custom_columns.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/kube/kube_svc.hpp"
#include "support/log_capture.hpp"
#include "support/text_probe.hpp"
#include "log_view_fixture.hpp"

namespace trelvan::logview {
namespace {

using namespace extract_custom_columns;

// Collects the names in list order, so a whole column list can be compared with one EXPECT_EQ.
std::vector<std::string> names(const std::vector<CustomColumnData>& data) {
    std::vector<std::string> out;
    for (const auto& d : data) out.push_back(d.name);
    return out;
}
// The seven built-in columns that every list starts with, in this order; custom columns from the
// expression follow them, so index 7 is the first custom entry.
const std::vector<std::string> kDefaults = {"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content"};
std::vector<std::string> defaults_and(std::vector<std::string> more) {
    std::vector<std::string> out = kDefaults;
    out.insert(out.end(), more.begin(), more.end());
    return out;
}
// Matches on the entry's type rather than its display name, so an entry is found by its group name
// even after its name is edited; returns nullptr when no entry has that kind.
const CustomColumnData* find(const CustomColumnConfig& c, const std::string& kind) {
    for (const auto& d : c.column_data)
        if (d.ty == LogColumn::custom(kind)) return &d;
    return nullptr;
}

// The editor as the window's loop draws it: frames for input, then only those asked for.
class EditorInTabTest : public LogViewTest {
protected:
    void quick_click(const std::string& text, int button = 0) {
        // Fails with the whole drawn text when the label is not on screen, which shows what was
        // drawn instead.
        const auto at = testing::text_position(text);
        ASSERT_TRUE(at) << text << " in:\n" << testing::drawn_text().text;
        h_.quick_click(*at, [&](kit::Context& ctx) { draw(ctx); }, button);
    }
    // Each character as a key of its own.
    void type(const std::string& text) {
        // Each character gets its own type_text followed by input frames, so the editor handles it
        // in a frame of its own, as separate key presses would be.
        for (char c : text) {
            h_.type_text(std::string(1, c));
            h_.input_frames([&](kit::Context& ctx) { draw(ctx); });
        }
    }
};

TEST_F(EditorInTabTest, TheFirstKeyTypedIntoTheNameAfterOpeningFromALineCounts) {
    load();
    h_.idle([&](kit::Context& ctx) { draw(ctx); });
    quick_click("line 490", 1);
    quick_click("Configure custom columns");
    ASSERT_TRUE(view()->extract_custom_columns_view.open);
    // The exact expected name shows that the first 'b' was not lost in the frame in which the
    // editor opened.
    type("bars set");
    EXPECT_EQ(view()->extract_custom_columns_view.config.name, "bars set");
}

TEST_F(EditorInTabTest, TheDefaultColumnPickerListsTheSetsColumnsAndTakesTheChoice) {
    load();
    h_.idle([&](kit::Context& ctx) { draw(ctx); });
    quick_click("line 490", 1);
    quick_click("Configure custom columns");
    // The borrow taken here ends with the statement, before the idle frames draw the tab.
    ASSERT_TRUE(wrapper_.log_view->borrow_mut()->extract_custom_columns_view.generate());
    h_.idle([&](kit::Context& ctx) { draw(ctx); });
    frame();
    {
        // The generated expression matches its line, so its message column is the default; the choice starts over.
        auto v = wrapper_.log_view->borrow_mut();
        ASSERT_TRUE(find(v->extract_custom_columns_view.config, "Message")->is_default);
        // Clearing every flag makes the picker show "No selection", which is the label clicked
        // next.
        for (auto& d : v->extract_custom_columns_view.config.column_data) d.is_default = false;
    }
    frames(2);
    quick_click("No selection");
    // The list is a window of its own over the editor; its last entry is the set's last custom column.
    const ImGuiWindow* list = h_.window("##Combo_00");
    ASSERT_TRUE(list && list->Active) << testing::drawn_text().text;
    // The last entry of custom kind in list order is the one the picker should list last.
    std::string last;
    for (const auto& d : view()->extract_custom_columns_view.config.column_data)
        if (d.ty.is_custom()) last = d.ty.name();
    ASSERT_FALSE(last.empty());
    // Clicking 20 px in from the left edge and 12 px above the bottom edge of the list lands on
    // its last entry.
    h_.quick_click(ImVec2(list->Pos.x + 20, list->Pos.y + list->Size.y - 12),
                   [&](kit::Context& ctx) { draw(ctx); });
    EXPECT_TRUE(find(view()->extract_custom_columns_view.config, last)->is_default);
}

class EditorTest : public ::testing::Test {
protected:
    // save, delete and rename write into this context; the rename test reads its toasts.
    app::AppCtx app_ctx_{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    ExtractCustomColumnsView editor_;
    void set_regex(const std::string& regex) {
        editor_.config.regex = regex;
        // recompile rebuilds compiled_regex and column_data against test_data.
        editor_.recompile();
    }
};

TEST_F(EditorTest, GeneratingFromALineGivesItsColumnsAndFlags) {
    editor_.open_new("2024-01-01 10:11:12 INFO [main thread] GET /index.html 42 done");
    ASSERT_TRUE(editor_.generate());
    const auto& c = editor_.config;
    // Recognised pieces get named kinds in line order, and what is left of the line after them
    // becomes Message.
    EXPECT_EQ(names(c.column_data), defaults_and({"Date", "Time", "Level", "Brackets", "HttpMethod", "Message"}));
    // Index 6 is Content, the last of the defaults; after generating it is hidden.
    EXPECT_FALSE(c.column_data[6].visible);  // Content
    // Level and HttpMethod come out shown, with facet set to true.
    for (const char* facet : {"Level", "HttpMethod"}) {
        EXPECT_TRUE(find(c, facet)->visible) << facet;
        EXPECT_EQ(find(c, facet)->facet, true) << facet;
    }
    // Date, Time and Brackets come out hidden, with facet left unset.
    for (const char* hidden : {"Date", "Time", "Brackets"}) {
        EXPECT_FALSE(find(c, hidden)->visible) << hidden;
        EXPECT_FALSE(find(c, hidden)->facet.has_value()) << hidden;
    }
    EXPECT_TRUE(find(c, "Message")->visible);
    EXPECT_TRUE(find(c, "Message")->is_default);
    // A sample is the text its group matched in the line.
    EXPECT_EQ(find(c, "Brackets")->sample, "[main thread]");
    EXPECT_EQ(find(c, "Message")->sample, "/index.html 42 done");
}

TEST_F(EditorTest, ALineOfThreeWordsMatchesItsOwnExpressionAndCanBeApplied) {
    // Plain words are numbered String, String2, String3; Message still gets an entry and stays the
    // default even though nothing is left for it to match.
    editor_.open_new("a b c");
    editor_.config.name = "short";
    ASSERT_TRUE(editor_.generate());
    EXPECT_NE(editor_.config.regex.find("String3"), std::string::npos);
    EXPECT_EQ(names(editor_.config.column_data), defaults_and({"String", "String2", "String3", "Message"}));
    EXPECT_TRUE(find(editor_.config, "Message")->is_default);
    EXPECT_EQ(find(editor_.config, "Message")->sample, "");
    // can_apply needs the name set above and a default column.
    EXPECT_TRUE(editor_.can_apply());
}

TEST_F(EditorTest, FlagsOfAColumnSurviveEditsThatLoseItForAWhile) {
    editor_.open_new("2024-01-01 INFO one two three and the rest");
    ASSERT_TRUE(editor_.generate());
    const std::string generated = editor_.config.regex;
    ASSERT_TRUE(find(editor_.config, "Level")->facet.value_or(false));
    // The user's own choices: Message not visible, Date visible, Pod hidden.
    auto* date = const_cast<CustomColumnData*>(find(editor_.config, "Date"));
    date->visible = true;
    for (auto& d : editor_.config.column_data)
        if (d.ty == LogColumn::custom("Pod")) d.visible = false;
    const Uuid message_id = find(editor_.config, "Message")->id;
    // An "x" appended matches nothing; taking it back restores every column as it was.
    set_regex(generated + "x");
    // The edited expression no longer matches the test data, so every custom entry is gone for
    // now.
    EXPECT_EQ(find(editor_.config, "Level"), nullptr);
    set_regex(generated);
    ASSERT_NE(find(editor_.config, "Level"), nullptr);
    EXPECT_TRUE(find(editor_.config, "Level")->facet.value_or(false));
    EXPECT_TRUE(find(editor_.config, "Level")->visible);
    EXPECT_TRUE(find(editor_.config, "Date")->visible);
    EXPECT_TRUE(find(editor_.config, "Message")->is_default);
    // The same id shows that the entry was restored as it was, not created afresh.
    EXPECT_EQ(find(editor_.config, "Message")->id, message_id);
    for (const auto& d : editor_.config.column_data) {
        if (d.ty == LogColumn::custom("Pod")) {
            EXPECT_FALSE(d.visible);
        }
    }
}

TEST_F(EditorTest, AKeyValueLineGeneratesColumnsThatCanBeApplied) {
    editor_.open_new(R"(ts=2026-12-16T12:00:00Z level=info msg="server started" port=8080 pid=42)");
    editor_.config.name = "logfmt";
    ASSERT_TRUE(editor_.generate());
    ASSERT_EQ(names(editor_.config.column_data),
              defaults_and({"Date", "String", "String2", "String3", "String4", "Message"}));
    EXPECT_EQ(find(editor_.config, "Date")->sample, "2026-12-16T12:00:00Z");
    EXPECT_EQ(find(editor_.config, "Message")->sample, "pid=42");
    EXPECT_TRUE(editor_.can_apply());
}

TEST_F(EditorTest, ExtractionKeepsKnownColumnsAndDropsTheRest) {
    editor_.test_data = "k=v rest";
    // Against "k=v rest", key takes "k" and value takes "v", and never takes no part in the match.
    set_regex(R"((?<key>\w)=(?<value>\w)(?<never>X)?)");
    // A group that took no part in the match gets no entry.
    EXPECT_EQ(names(editor_.config.column_data), defaults_and({"key", "value"}));
    // Index 8 is the second custom entry after the seven defaults: value.
    auto& value = editor_.config.column_data[8];
    value.visible = true;
    value.name = "Renamed";
    const Uuid id = value.id;
    // The leftmost match is "k=v", through the second branch, so value takes no part and value2 is
    // added.
    set_regex(R"((?<value>\w)$|(?<key>\w)=(?<value2>\w))");
    // Group order of the expression; a known kind keeps its entry as it was.
    ASSERT_EQ(names(editor_.config.column_data), defaults_and({"key", "value2"}));
    set_regex(R"((?<key>\w)=(?<value>\w))");
    // value comes back as a new entry, so the visibility and name set on the old one are lost.
    const auto* fresh = find(editor_.config, "value");
    EXPECT_NE(fresh->id, id);  // dropped once its group was gone
    EXPECT_FALSE(fresh->visible);
    EXPECT_EQ(fresh->sample, "v");
    // No match: the seven defaults; a broken expression keeps the last list.
    set_regex("nomatch(?<x>y)");
    EXPECT_EQ(names(editor_.config.column_data), kDefaults);
    set_regex("(?<key>\\w)=(?<value>\\w)");
    // "(" does not compile: compiled_regex is emptied, and the list built for the expression
    // before it stays.
    set_regex("(");
    EXPECT_FALSE(editor_.compiled_regex.has_value());
    EXPECT_EQ(names(editor_.config.column_data), defaults_and({"key", "value"}));
}

// A group that takes the name of a built-in column, in any case, sets reserved_name_used and
// blocks apply.
TEST_F(EditorTest, AReservedGroupNameDisablesApply) {
    editor_.test_data = "a b";
    editor_.config.name = "set";
    set_regex(R"((?<first>\w) (?<Message>\w))");
    // back() is the Message entry, the last group; it is marked default because can_apply requires
    // one.
    editor_.config.column_data.back().is_default = true;
    EXPECT_TRUE(editor_.can_apply());
    for (const char* reserved : {"pod", "CONTAINER"}) {
        set_regex(std::string("(?<") + reserved + R"(>\w) (?<Message>\w))");
        editor_.config.column_data.back().is_default = true;
        EXPECT_TRUE(editor_.reserved_name_used) << reserved;
        EXPECT_FALSE(editor_.can_apply()) << reserved;
    }
    // Going back to an allowed name clears the flag; apply still also needs a default column and a
    // non-empty name.
    set_regex(R"((?<first>\w) (?<Message>\w))");
    EXPECT_FALSE(editor_.reserved_name_used);
    EXPECT_TRUE(editor_.can_apply());
    editor_.config.column_data.back().is_default = false;
    EXPECT_FALSE(editor_.can_apply());  // no default column
    editor_.config.column_data.back().is_default = true;
    editor_.config.name.clear();
    EXPECT_FALSE(editor_.can_apply());
}

// rename_refusal returns the message to show, or nullopt to accept; names clash with the existing
// custom names regardless of case, and letters outside ASCII are refused.
TEST(RenameRule, RefusesTakenAndNonAlphanumericNames) {
    const std::vector<std::string> custom = {"Pod", "Container", "Level"};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"pod", "Column with name pod already exists"},
        {"LEVEL", "Column with name LEVEL already exists"},
        {"my-col", "Only alphanummeric values are valid."},
        {"my col", "Only alphanummeric values are valid."},
        {"\u00e9t\u00e9", "Only alphanummeric values are valid."},
        {"", std::nullopt},
        {"Severity2", std::nullopt},
    };
    for (const auto& [text, refusal] : cases) EXPECT_EQ(rename_refusal(text, custom), refusal) << text;
}

TEST(RenameRule, RenamesEveryOpeningOfTheGroupWithOrWithoutP) {
    // Both the "(?<" and "(?P<" openings of exactly "Level" are rewritten, each to the "(?<" form;
    // LevelX is left alone.
    auto renamed = rename_group(R"((?<Level>x)|(?P<Level>y)(?<LevelX>z))", "Level", "Sev");
    ASSERT_TRUE(renamed.ok());
    EXPECT_EQ(renamed.value(), R"((?<Sev>x)|(?<Sev>y)(?<LevelX>z))");
    // An old name that cannot be matched as given makes the rename fail.
    EXPECT_FALSE(rename_group("(?<a>x)", "(", "b").ok());
}

// After a rename the entry is found under the new kind, hidden and with no facet, so the Level
// column's flags are not carried over.
TEST_F(EditorTest, ARenamedFacetColumnComesBackUnderItsNewNamePlain) {
    editor_.open_new("2024-01-01 INFO one two three and the rest");
    ASSERT_TRUE(editor_.generate());
    const auto& data = editor_.config.column_data;
    // A missing name gives data.size(), which the ASSERT_LT below catches.
    const size_t level =
        size_t(std::find_if(data.begin(), data.end(), [](const auto& d) { return d.name == "Level"; }) - data.begin());
    ASSERT_LT(level, data.size());
    ASSERT_TRUE(data[level].visible);
    // The custom names are passed in, and they include Date, so "date" clashes below.
    const auto custom = std::vector<std::string>{"Pod", "Container", "Date", "Level", "Message"};
    ASSERT_TRUE(editor_.rename_column(app_ctx_, level, "Severity", custom));
    editor_.recompile();
    EXPECT_NE(editor_.config.regex.find("(?<Severity>"), std::string::npos);
    const auto* renamed = find(editor_.config, "Severity");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->name, "Severity");
    EXPECT_FALSE(renamed->visible);
    EXPECT_FALSE(renamed->facet.has_value());
    EXPECT_EQ(find(editor_.config, "Level"), nullptr);

    // Refusals leave the name and add the toast.
    EXPECT_FALSE(editor_.rename_column(app_ctx_, level, "date", custom));
    ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
    EXPECT_EQ(app_ctx_.toasts.items().back().text, "Column with name date already exists");
    EXPECT_TRUE(app_ctx_.toasts.items().back().options.closable);
    EXPECT_TRUE(app_ctx_.toasts.items().back().options.show_progress);
    EXPECT_EQ(editor_.config.column_data[level].name, "Severity");
}

TEST_F(EditorTest, ARenameWhoseOldNameMakesNoExpressionIsLogged) {
    testing::LogCapture log;
    // The old name "a(" is what the rename works from.
    editor_.config.column_data.push_back(CustomColumnData{.ty = LogColumn::custom("x"), .name = "a("});
    // Fails: returns false, logs exactly one "Invalid regex" warning and keeps the name.
    EXPECT_FALSE(editor_.rename_column(app_ctx_, editor_.config.column_data.size() - 1, "b", {}));
    EXPECT_EQ(log.count_lines("warning trelvan::extract_custom_columns: Invalid regex: "), 1u) << log.all();
    EXPECT_EQ(editor_.config.column_data.back().name, "a(");
}

// Opening a version-0 set that lacks Timestamp inserts Timestamp, Pod and Container after Matches,
// or after Line when Matches is absent, and raises the version to 1; a version-0 set that has
// Timestamp, and any version-1 set, are left unchanged.
TEST(EditColumnSet, AFirstVersionSetGetsThePodLogColumns) {
    auto entry = [](LogColumn ty, std::string name) { return CustomColumnData{.ty = ty, .name = std::move(name)}; };
    const std::vector<CustomColumnData> old = {
        entry(LogColumn::Actions, "Actions"), entry(LogColumn::Line, "Line"),     entry(LogColumn::Matches, "Matches"),
        entry(LogColumn::Content, "Content"), entry(LogColumn::custom("a"), "a"), entry(LogColumn::custom("b"), "b")};
    struct Case {
        uint16_t version;
        std::vector<CustomColumnData> data;
        std::vector<std::string> names;
        uint16_t version_after;
    };
    // Timestamp goes in at index 3, right after Matches.
    std::vector<CustomColumnData> with_ts = old;
    with_ts.insert(with_ts.begin() + 3, entry(LogColumn::Timestamp, "Timestamp"));
    const Case cases[] = {
        {0, old, {"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content", "a", "b"}, 1},
        {0, with_ts, {"Actions", "Line", "Matches", "Timestamp", "Content", "a", "b"}, 0},
        {1, old, {"Actions", "Line", "Matches", "Content", "a", "b"}, 1},
        {0, {entry(LogColumn::Line, "Line")}, {"Line", "Timestamp", "Pod", "Container"}, 1},
    };
    for (const Case& c : cases) {
        ExtractCustomColumnsView editor;
        // Checked below: opening a set keeps test_data that was already entered.
        editor.test_data = "kept";
        editor.edit_column_set("k", CustomColumnConfig{"set", "x", c.version, c.data});
        EXPECT_EQ(names(editor.config.column_data), c.names);
        EXPECT_EQ(editor.config.version, c.version_after);
        EXPECT_EQ(editor.key, "k");
        EXPECT_TRUE(editor.open);
        EXPECT_EQ(editor.test_data, "kept");
    }
}

// Without a key, saving stores under a new uuid and leaves editor_.key empty; after
// edit_column_set with that key, saving overwrites the same entry, and delete removes it.
TEST_F(EditorTest, ApplyStoresUnderANewKeyThenUnderTheSameOne) {
    editor_.open_new("x");
    editor_.config.name = "first";
    const CustomColumnConfig applied = editor_.save_column_set(app_ctx_);
    EXPECT_EQ(applied, editor_.config);
    std::string key;
    {
        auto settings = app_ctx_.config->borrow();
        ASSERT_EQ(settings->custom_column_config->size(), 1u);
        key = settings->custom_column_config->begin()->first;
    }
    ASSERT_TRUE(Uuid::parse(key).has_value());
    // Parsing the key and printing it again gives the same text, so the key is in canonical form.
    EXPECT_EQ(key, Uuid::parse(key)->to_string());
    EXPECT_FALSE(editor_.key.has_value());

    auto stored = app_ctx_.config->borrow()->custom_column_config->at(key);
    editor_.edit_column_set(key, stored);
    editor_.config.name = "second";
    (void)editor_.save_column_set(app_ctx_);
    {
        auto settings = app_ctx_.config->borrow();
        ASSERT_EQ(settings->custom_column_config->size(), 1u);
        EXPECT_EQ(settings->custom_column_config->at(key).name, "second");
    }
    editor_.delete_column_set(app_ctx_);
    EXPECT_TRUE(app_ctx_.config->borrow()->custom_column_config->empty());
}

TEST(RegexLayout, TheEditedGroupStandsOut) {
    // The third argument picks the dark palette, as the colours checked below show. The nested
    // (a|b) stays inside the edited group's segment.
    const auto job = layout_regex(R"(^(?<date>\S+) (?P<level>(a|b)) tail)", "level", true);
    // Segment 2 is the single space between the groups; it is not checked.
    ASSERT_EQ(job.segments.size(), 5u);
    EXPECT_EQ(job.segments[0].text, "^");
    EXPECT_EQ(job.segments[1].text, R"((?<date>\S+))");
    EXPECT_EQ(job.segments[3].text, "(?P<level>(a|b))");
    EXPECT_EQ(job.segments[4].text, " tail");
    // Plain text and other groups use grey tones, and the edited group uses blue.
    EXPECT_EQ(job.segments[0].color, (Color32{96, 96, 96, 255}));
    EXPECT_EQ(job.segments[1].color, (Color32{200, 200, 200, 255}));
    EXPECT_EQ(job.segments[3].color, (Color32{70, 141, 198, 255}));
    // The false case gives a darker blue for the edited group.
    const auto light = layout_regex("(?<a>x)", "a", false);
    ASSERT_EQ(light.segments.size(), 1u);
    EXPECT_EQ(light.segments[0].color, (Color32{0, 71, 128, 255}));
    // An empty expression gives no segments at all.
    EXPECT_TRUE(layout_regex("", "", true).segments.empty());
}

// The editor's Regex field in a real tab: where its coloured text is drawn.
class RegexFieldTest : public LogViewTest {
protected:
    // Sets the regex directly without recompiling, so column data and messages are only as fresh
    // as the next recompile.
    void open(const std::string& regex) {
        {
            auto v = wrapper_.log_view->borrow_mut();
            v->extract_custom_columns_view.open_new("a sample line");
            v->extract_custom_columns_view.config.regex = regex;
        }
        frames(3);
    }
    // The field's own child window, which its text is drawn into.
    static ImGuiWindow* field() {
        // Returns the first window that was active last frame with "##custom_regex" in its name,
        // or nullptr.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->WasActive && std::string_view(w->Name).find("##custom_regex") != std::string_view::npos) return w;
        return nullptr;
    }
    // One drawn character: its quad, the colour of its first vertex, and its codepoint.
    struct Glyph {
        ImRect box;
        ImU32 color;
        ImWchar c;
    };
    // The glyphs of the monospace font drawn into the field.
    std::vector<Glyph> glyphs(ImGuiWindow* w) {
        ImFont* mono = h_.ctx.text_style_font(kit::TextStyle::Monospace);
        // Maps each visible glyph's top-left UV to its codepoint, so quads in the vertex buffer
        // can be told apart by character.
        std::map<std::pair<float, float>, ImWchar> at_uv;
        for (const ImFontGlyph& g : mono->Glyphs)
            if (g.Visible) at_uv[{g.U0, g.V0}] = ImWchar(g.Codepoint);
        std::vector<Glyph> out;
        const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
        // A quad starts at a vertex whose UV matches a glyph and whose vertex k+2 has a larger U;
        // vertices k and k+2 give opposite corners, and the other three vertices of the quad are
        // skipped.
        for (int k = 0; k + 3 < v.Size; ++k) {
            auto it = at_uv.find({v[k].uv.x, v[k].uv.y});
            if (it == at_uv.end() || v[k + 2].uv.x <= v[k].uv.x) continue;
            out.push_back({ImRect(v[k].pos, v[k + 2].pos), v[k].col, it->second});
            k += 3;
        }
        return out;
    }
    static std::string long_regex() {
        std::string r = "^";
        // [a-y] leaves 'z' out of every other group, so the only 'z' characters in the expression
        // are the tail's four.
        for (int i = 0; i < 10; ++i) r += "(?<group" + std::to_string(i) + ">[a-y]+)\\s+";
        return r + "(?<tail>zzzz)$";
    }
    // The same grey tones layout_regex uses for groups and for plain text in the dark palette.
    static constexpr ImU32 kGroup = IM_COL32(200, 200, 200, 255);
    static constexpr ImU32 kPlain = IM_COL32(96, 96, 96, 255);
};

TEST_F(RegexFieldTest, ARegexThatMissesTheTestDataSaysSo) {
    const struct {
        const char* regex;
        const char* said;  // nullptr: nothing
    } cases[] = {
        {"(?<word>zzz)", "The regex does not match the test data."},
        {"(?<word>(", "The regex is not a valid expression."},
        {"(?<word>sample)", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regex);
        open(c.regex);
        // open does not recompile, so the messages only reflect the expression after this call; an
        // empty expression shows neither message.
        wrapper_.log_view->borrow_mut()->extract_custom_columns_view.recompile();
        frames(2);
        for (const char* text : {"The regex does not match the test data.", "The regex is not a valid expression."})
            EXPECT_EQ(testing::text_drawn(text), c.said && std::string(c.said) == text) << testing::drawn_text().text;
    }
}

TEST_F(RegexFieldTest, ALongRegexIsWrappedAtTheFieldsWidthAndDrawnWhole) {
    const std::string regex = long_regex();
    open(regex);
    ImGuiWindow* w = field();
    ASSERT_TRUE(w);
    const auto drawn = glyphs(w);
    size_t letters = 0;
    // Spaces draw no glyph; this regex has none, so every character is counted.
    for (char c : regex) letters += c != ' ';
    EXPECT_EQ(drawn.size(), letters) << "every character is drawn once, in its colour";
    std::set<float> rows;
    for (const Glyph& g : drawn) {
        // Half a pixel of slack for rounding at the clip edge.
        EXPECT_LE(g.box.Max.x, w->InnerClipRect.Max.x + 0.5f) << char(g.c);
        EXPECT_GE(g.box.Min.x, w->Rect().Min.x) << char(g.c);
        EXPECT_TRUE(g.color == kGroup || g.color == kPlain) << std::hex << g.color;
        // Rounded bottom edges tell the rows apart.
        rows.insert(std::round(g.box.Max.y));
    }
    EXPECT_GE(rows.size(), 2u) << "wrapped onto more than one row";
}

TEST_F(RegexFieldTest, WhileEditedTheColoursMoveWithTheFieldsScroll) {
    open(long_regex());
    ImGuiWindow* w = field();
    ASSERT_TRUE(w);
    // Focusing the field and pressing End moves the caret to the end, so the single-line field
    // scrolls sideways.
    click(w->Rect());
    h_.press(kit::key::End);
    frames(3);
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_TRUE(state);
    ASSERT_GT(state->ScrollX, 0.0f) << "the field scrolled to the end of its line";
    // The tail group's letters: drawn by the field in the plain colour and over it in the group colour, at the
    // same places, inside the field.
    std::vector<ImVec2> plain, coloured;
    for (const Glyph& g : glyphs(w))
        if (g.c == 'z') (g.color == kGroup ? coloured : plain).push_back(g.box.Min);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(coloured.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(coloured[i].x, plain[i].x, 0.5f);
        EXPECT_NEAR(coloured[i].y, plain[i].y, 0.5f);
        EXPECT_LE(coloured[i].x, w->InnerClipRect.Max.x);
    }
}

}  // namespace
}  // namespace trelvan::logview
