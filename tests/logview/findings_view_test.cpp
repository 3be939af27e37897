#include "logview/findings_view.hpp"

#include <gtest/gtest.h>

#include "log_view_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/text_probe.hpp"

namespace trelvan::logview {
namespace {

constexpr Color32 kOne{200, 40, 40, 255};
constexpr Color32 kTwo{40, 200, 40, 255};

// A file tab with two searches of known colours: "one" (line 1, 111 lines) and "two" (line 2, 111 lines).
class FindingsTest : public LogViewTest {
protected:
    void SetUp() override {
        LogViewTest::SetUp();
        load();
        const WorkerSender sender = svc()->read()->sender;
        ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "one", "line 1", kOne));
        ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "two", "line 2", kTwo));
        ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->findings.size() == 2; }));
        frames(2);
        one_ = search_named("one");
        two_ = search_named("two");
    }
    SearchPtr search_named(const std::string& name) {
        auto s = svc()->read();
        for (const SearchPtr& search : s->searches)
            if (search->name() == name) return search;
        return nullptr;
    }
    FindingsView& findings() { return wrapper_.log_view->borrow_mut()->findings_view; }
    ImGuiWindow* window_of(const SearchPtr& s) { return testing::find_window("###findings_" + s->id.to_string()); }
    bool shown(const SearchPtr& s) {
        ImGuiWindow* w = window_of(s);
        return w && w->Active;
    }
    ImGuiWindow* strip() {
        ImGuiWindow* host = testing::find_window("host");
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->RootWindow == host && std::string(w->Name).find("search_strip") != std::string::npos) return w;
        return nullptr;
    }
    // The strip's label of a search, found by the colour of its icon in the toolbar row.
    ImRect label_of(Color32 color) {
        if (ImGuiWindow* w = strip())
            if (auto r = testing::drawn_color(color, w)) return *r;
        ADD_FAILURE() << "no strip label drawn in that colour";
        return ImRect();
    }
    // Clicks into the query edit of a search's window and replaces its text, then presses Enter.
    void edit_query(const SearchPtr& s, const std::string& text) { edit_after('S', s, text); }  // "Search:"
    void edit_name(const SearchPtr& s, const std::string& text) { edit_after('N', s, text); }    // "Name:"
    // Clicks into the edit right of the label that starts with `initial` and replaces its text, then Enter.
    void edit_after(char initial, const SearchPtr& s, const std::string& text) {
        ImFont* body = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
        auto label = testing::drawn_glyphs(body, ImWchar(initial), window_of(s));
        ASSERT_FALSE(label.empty());
        click(ImRect(ImVec2(label[0].Max.x + 60, label[0].Min.y), ImVec2(label[0].Max.x + 70, label[0].Max.y)));
        h_.press(kit::key::A, kit::kCtrl);
        frame();
        h_.type_text(text);
        frame();
        h_.press(kit::key::Enter);
        frame();
    }

    SearchPtr one_, two_;
};

TEST_F(FindingsTest, TheStripOpensExactlyOneWindow) {
    EXPECT_FALSE(shown(one_));
    click(label_of(kOne));
    frame();
    EXPECT_EQ(findings().selected, one_->id);
    EXPECT_TRUE(shown(one_));
    EXPECT_FALSE(shown(two_));

    click(label_of(kTwo));
    frame();
    EXPECT_TRUE(shown(two_));
    EXPECT_FALSE(shown(one_));

    // The selected label again: nothing changes, also after its window was closed by hand.
    findings().windows[two_->id].open = false;
    click(label_of(kTwo));
    frame();
    EXPECT_FALSE(shown(two_));
    EXPECT_FALSE(shown(one_));
    EXPECT_EQ(findings().selected, two_->id);
}

// More searches than the strip has room for: at every place of its scroll bar each label shows whole or not at
// all, and the last comes wholly into view at the end.
TEST_F(FindingsTest, TheStripShowsEachLabelWholeWhereverItIsScrolled) {
    const WorkerSender sender = svc()->read()->sender;
    constexpr int kMore = 14;
    for (int i = 0; i < kMore; ++i)
        ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "search " + std::to_string(i), "line " + std::to_string(i),
                                      Color32{uint8_t(40 + 10 * i), 90, 160, 255}));
    ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->findings.size() == 2 + kMore; }));
    frames(2);
    ImGuiWindow* w = strip();
    ASSERT_TRUE(w);
    ASSERT_GT(w->ScrollMax.x, 100.0f) << "the labels fit the strip";
    for (float x = 0.0f;; x = std::min(x + 37.0f, w->ScrollMax.x)) {
        ImGui::SetScrollX(w, x);
        frames(2);
        EXPECT_TRUE(testing::cut_glyphs(w).empty()) << "at " << x << " of " << w->ScrollMax.x;
        if (x >= w->ScrollMax.x) break;
    }
    EXPECT_TRUE(testing::text_drawn("search " + std::to_string(kMore - 1) + ":"));
    EXPECT_FALSE(testing::text_drawn("one:"));
}

TEST_F(FindingsTest, AMiddleClickRemovesTheSearch) {
    click(label_of(kOne), 2);
    ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->searches.size() == 1; }));
    frames(2);
    EXPECT_EQ(svc()->read()->searches.front()->id, two_->id);
    EXPECT_FALSE(testing::drawn_color(kOne));
    // Its window state stays for a search that comes back under the same id.
    EXPECT_EQ(findings().windows.count(one_->id), 1u);
}

TEST_F(FindingsTest, AQueryChangeKeepsIdNameAndColour) {
    click(label_of(kOne));
    frame();
    edit_query(one_, "line 3");
    ASSERT_TRUE(testing::wait_until([&] {
        auto s = svc()->read();
        for (const auto& [search, list] : s->findings)
            if (search->query.source() == "line 3") return true;
        return false;
    }));
    frames(2);
    SearchPtr now;
    {
        auto s = svc()->read();
        ASSERT_EQ(s->searches.size(), 2u);
        now = s->searches.back();
        EXPECT_EQ(s->findings.at(now).size(), 111u);
    }
    EXPECT_EQ(now->id, one_->id);
    EXPECT_EQ(now->name(), "one");
    EXPECT_EQ(now->color(), kOne);
    EXPECT_TRUE(shown(now));
    EXPECT_EQ(findings().windows[one_->id].query, "line 3");
}

TEST_F(FindingsTest, EnterInTheNameEditRenamesAndAnUnchangedQueryDoesNothing) {
    click(label_of(kOne));
    frame();
    edit_name(one_, "first");
    EXPECT_EQ(one_->name(), "first");
    frame();
    // The title follows: "first" stands in the title bar and in the name edit.
    ImFont* body = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
    EXPECT_EQ(testing::drawn_glyphs(body, 'f', window_of(one_)).size(), 2u);

    edit_query(one_, "line 1");
    frames(2);
    auto s = svc()->read();
    ASSERT_EQ(s->searches.size(), 2u);
    EXPECT_EQ(s->searches.front(), one_);  // the same search, not a replacement
}

TEST_F(FindingsTest, ABadQueryLeavesTheSearchAsItWas) {
    click(label_of(kOne));
    frame();
    testing::LogCapture logs;
    edit_query(one_, "line (");
    EXPECT_EQ(logs.count_lines("error trelvan::findings_view: Failed to add: "), 1u) << logs.all();
    frames(2);
    auto s = svc()->read();
    ASSERT_EQ(s->searches.size(), 2u);
    EXPECT_EQ(s->searches.front(), one_);
    EXPECT_EQ(s->findings.at(one_).size(), 111u);
}

TEST_F(FindingsTest, AddToSavedSearchesCopiesTheSearchEachTime) {
    click(label_of(kTwo));
    frame();
    click_icon(U'\uE310', window_of(two_));
    click_icon(U'\uE310', window_of(two_));
    auto config = app_ctx_.config->borrow();
    ASSERT_EQ(config->saved_searches.size(), 2u);
    for (const SavedSearch& saved : config->saved_searches) {
        EXPECT_EQ(saved.name, "two");
        EXPECT_EQ(saved.query.source(), "line 2");
        EXPECT_EQ(saved.color, kTwo);
        EXPECT_FALSE(saved.is_default);
        EXPECT_FALSE(saved.edit_mode);
    }
    EXPECT_NE(config->saved_searches[0].id, config->saved_searches[1].id);
    // Shown once the settings holding the searches are written.
    ASSERT_FALSE(app_ctx_.toasts.held().empty());
    EXPECT_EQ(app_ctx_.toasts.held().back().second.text, "Added to saved searches");
}

TEST_F(FindingsTest, RemoveSearchInTheWindow) {
    click(label_of(kTwo));
    frame();
    click_icon(U'\uE4F8', window_of(two_));
    ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->searches.size() == 1; }));
    EXPECT_EQ(svc()->read()->searches.front(), one_);
}

TEST_F(FindingsTest, ShowInLogMarksTheLineInTheMainTable) {
    click(label_of(kTwo));
    frame();
    auto show = icons(U'\uE1D8', window_of(two_));
    ASSERT_FALSE(show.empty());
    click(show.back());
    frames(2);
    const LogView& v = *view();
    ASSERT_TRUE(v.log_data_table.highlight);
    const LogDataPtr& line = (*v.log_stream->lines->read())[v.log_data_table.highlight->first];
    EXPECT_NE(line->content().find("line 2"), std::string::npos);
    EXPECT_FALSE(v.stick_to_bottom);
    EXPECT_FALSE(v.pending_action);  // acted on once
}

TEST_F(FindingsTest, AWindowWithoutFindingsShowsNoData) {
    const WorkerSender sender = svc()->read()->sender;
    ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "none", "no such line", Color32{1, 2, 3, 255}));
    ASSERT_TRUE(testing::wait_until([&] { return svc()->read()->findings.size() == 3; }));
    frames(2);
    click(label_of(Color32{1, 2, 3, 255}));
    frame();
    const SearchPtr none = search_named("none");
    ASSERT_TRUE(shown(none));
    ImFont* body = h_.ctx.font(kit::FontId{12.0f, kit::FontFamily::proportional()});
    EXPECT_FALSE(testing::drawn_glyphs(body, 'd', window_of(none)).empty());  // "No data"
    EXPECT_TRUE(icons(U'\uE1D8', window_of(none)).empty());
}

}  // namespace
}  // namespace trelvan::logview

namespace trelvan::logview {

// The findings table follows its end as findings arrive until the user scrolls it by the wheel or the keys; then it
// stays where the user put it, and follows again once scrolled back to the end.
TEST_F(FindingsTest, TheFindingsTableScrollsAndThenStopsFollowingItsEnd) {
    click(label_of(kOne));
    frames(3);
    auto state = [&]() -> WndState& { return findings().windows.at(one_->id); };
    auto top = [&] { return state().table.position().top; };
    ASSERT_LT(state().table.rows_in_view(), 111u) << "the findings do not fill the window";
    auto append = [&](int from, int to) {
        std::ofstream out(path_, std::ios::app);
        for (int i = from; i < to; ++i) out << "2024-01-01T00:00:01Z line 1 more " << i << "\n";
    };
    auto findings_count = [&] { return svc()->read()->findings.find(one_)->second.size(); };
    append(0, 20);
    ASSERT_TRUE(testing::wait_until([&] { return findings_count() == 131; }));
    frames(3);
    EXPECT_EQ(top() + state().table.rows_in_view(), 131u) << "following the end";

    // The wheel.
    ImGuiWindow* window = window_of(one_);
    ASSERT_NE(window, nullptr);
    h_.mouse_move(window->InnerRect.GetCenter().x, window->InnerRect.GetCenter().y + 40.0f);
    frame();
    ImGui::GetIO().MouseWheel = 3.0f;
    frames(3);
    const uint64_t wheeled = top();
    EXPECT_LT(wheeled + state().table.rows_in_view(), 131u);
    EXPECT_FALSE(state().follow_end);
    append(20, 40);
    ASSERT_TRUE(testing::wait_until([&] { return findings_count() == 151; }));
    frames(3);
    EXPECT_EQ(top(), wheeled) << "new findings do not pull the view back to the end";

    // The keys.
    h_.press(kit::key::PageUp);
    frames(3);
    EXPECT_LT(top(), wheeled);

    // Back at the end by the wheel: following again.
    h_.mouse_move(window->InnerRect.GetCenter().x, window->InnerRect.GetCenter().y + 40.0f);
    frame();
    ImGui::GetIO().MouseWheel = -100.0f;
    frames(3);
    EXPECT_TRUE(state().follow_end);
    const uint64_t at_end = top();
    append(40, 45);
    ASSERT_TRUE(testing::wait_until([&] { return findings_count() == 156; }));
    frames(3);
    EXPECT_EQ(top(), at_end) << "the rows under the pointer keep their place";
    h_.mouse_move(-100, -100);
    frames(3);
    EXPECT_EQ(top() + state().table.rows_in_view(), 156u) << "following the end again";
}

}  // namespace trelvan::logview
