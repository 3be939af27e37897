#include "shell/pod_list_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "app/style.hpp"
#include "app/util.hpp"
#include "kit/input.hpp"
#include "app/color_util.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"
#include "support/text_probe.hpp"
#include "support/kube_fixture.hpp"
#include "support/text_probe.hpp"

namespace trelvan::shell {
namespace {

using namespace std::chrono_literals;
using pod_list_view::clamp_since;
using pod_list_view::format_duration;
using pod_list_view::parse_since;

TEST(FormatDuration, DaysHoursAndMinutesAboveZero) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {1800, "30m"}, {5400, "1h 30m"}, {86400, "1d"}, {90060, "1d 1h 1m"}, {187440, "2d 4h 4m"}, {2678400, "31d"},
        {59, ""},      {0, ""},          {-120, ""},    {3600, "1h"},        {86460, "1d 1m"},     {95400, "1d 2h 30m"},
        {119, "1m"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(SinceParser, AddsUpDaysHoursAndMinutesAndTheSliderKeepsItsRange) {
    const struct {
        const char* text;
        int64_t seconds;
        int64_t slider;
    } cases[] = {
        {"1d 2h 30m", 95400, 95400},
        {"90m", 5400, 5400},
        {"2h", 7200, 7200},
        {"1h30m", 5400, 5400},
        {"1d2h", 93600, 93600},
        {"", 0, 60},
        {"soon", 0, 60},
        {"in 2h", 7200, 7200},  // the first match that takes text counts, not the empty one before "in"
        {"last 1d 2h", 93600, 93600},
        {"in  5m", 300, 300},
        {"40d", 3456000, 2678400},
        {"99999999999d", 0, 60},  // beyond 32 bits the part counts nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_since(c.text), c.seconds) << c.text;
        EXPECT_EQ(clamp_since(parse_since(c.text)), c.slider) << c.text;
    }
    EXPECT_EQ(clamp_since(89), 60);
    EXPECT_EQ(clamp_since(90), 120);
    EXPECT_EQ(clamp_since(1799), 1800);
}

PodData pod(std::string name, std::string ns, std::optional<int64_t> created = std::nullopt,
            PodState state = PodState::Running) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    if (created) p.created_at = DateTime{*created, 0};
    p.state = state;
    return p;
}

std::vector<std::string> names(const std::vector<PodData*>& pods) {
    std::vector<std::string> out;
    for (const PodData* p : pods) out.push_back(p->name);
    return out;
}

class PodListViewTest : public ::testing::Test {
protected:
    static nlohmann::json scenario() {
        return {
            {"tokens", {"good-token"}},
            {"pods",
             {
                 {{"namespace", "default"}, {"name", "web-1"}, {"phase", "Running"}, {"containers", {"app"}}},
                 {{"namespace", "default"}, {"name", "db-0"}, {"phase", "Pending"}, {"containers", {"db"}}},
                 {{"namespace", "default"}, {"name", "web-2"}, {"phase", "Running"}, {"containers", {"app"}}},
                 {{"namespace", "default"}, {"name", "job"}, {"phase", "Succeeded"}, {"containers", {"run"}}},
             }},
        };
    }

    PodListViewTest() {
        app::style::setup_fonts(h_.ctx);
        app::style::setup_styles(h_.ctx, kit::Theme::Dark);
        app_ctx_.set_kube_ctx("test");
    }

    void frame() {
        h_.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 600));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            view_.show(ctx, app_ctx_);
            ImGui::End();
        });
    }
    // The texts drawn in the last frame, read back from the glyph quads of every window's draw list: a new
    // line where the baseline moves (and at the end), a space where a gap between glyphs is wider than 2 points.
    std::string drawn_text() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        std::map<std::pair<float, float>, ImWchar> glyph_at_uv;
        for (ImFont* font : g.IO.Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible) glyph_at_uv[{glyph.U0, glyph.V0}] = ImWchar(glyph.Codepoint);
        std::string out;
        for (ImGuiWindow* w : g.Windows) {
            if (!w->WasActive) continue;
            const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
            float last_x = -1e9f, last_y = -1e9f;
            for (int k = 0; k + 3 < v.Size; k += 4) {
                auto it = glyph_at_uv.find({v[k].uv.x, v[k].uv.y});
                if (it == glyph_at_uv.end() || v[k + 2].uv.x <= v[k].uv.x) continue;
                if (std::abs(v[k + 2].pos.y - last_y) > 3.0f)
                    out += '\n';
                else if (v[k].pos.x - last_x > 2.0f)
                    out += ' ';
                out += kit::utf8_of(it->second);
                last_x = v[k + 2].pos.x;
                last_y = v[k + 2].pos.y;
            }
        }
        return out + '\n';
    }
    bool drawn(const std::string& needle) {
        const std::string text = drawn_text();
        const bool found = text.find(needle) != std::string::npos;
        if (!found) ADD_FAILURE() << "'" << needle << "' not drawn in:\n" << text;
        return found;
    }
    // Selects the namespace and waits for the listing to come back.
    void list_pods() {
        app_ctx_.selected_namespaces = std::vector<NamespaceData>{{"default", "default", false, false}};
        app_ctx_.publish(app::AppMsg::NamespacesSelected{});
        frame();
        wait_for_listing();
    }
    void wait_for_listing() {
        ASSERT_TRUE(view_.pods);
        ASSERT_TRUE(view_.pods->wait_for(20s));
        frame();
        frame();
    }
    void click(ImVec2 p) {
        h_.mouse_move(p.x, p.y);
        frame();
        h_.mouse_button(0, true);
        frame();
        h_.mouse_button(0, false);
        frame();
        h_.mouse_move(-100, -100);
        frame();
    }
    // Where a widget of the toolbar is: the pointer is moved over the rows until the toolkit reports it hovered.
    ImVec2 locate(const char* label) {
        const ImGuiID id = ImHashStr(label, 0, h_.window("host")->ID);
        for (float y = 3; y < 80; y += 5)
            for (float x = 3; x < 400; x += 5) {
                h_.mouse_move(x, y);
                frame();
                if (ImGui::GetCurrentContext()->HoveredId == id) {
                    h_.mouse_move(-100, -100);
                    frame();
                    return ImVec2(x + 1, y + 1);
                }
            }
        ADD_FAILURE() << label << " not found";
        return ImVec2(-100, -100);
    }
    ImGuiTable* table() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int n = 0; n < g.Tables.GetMapSize(); ++n)
            if (ImGuiTable* t = g.Tables.TryGetMapData(n))
                if (t->InnerWindow &&
                    std::string_view(t->InnerWindow->Name).find("pod_table") != std::string_view::npos)
                    return t;
        return nullptr;
    }
    // The centre of a pod row's check box, by its place in the shown order.
    ImVec2 row_box(int row) {
        ImGuiTable* t = table();
        EXPECT_TRUE(t);
        if (!t) return ImVec2(-100, -100);
        const float row_h = app::util::get_row_height(h_.ctx);
        return ImVec2(t->Columns[0].MinX + 4 + 6, t->InnerWindow->Pos.y + 20 + row_h * (float(row) + 0.5f));
    }
    ImVec2 header(int column) {
        ImGuiTable* t = table();
        EXPECT_TRUE(t);
        if (!t) return ImVec2(-100, -100);
        return ImVec2(t->Columns[column].MinX + 12, t->InnerWindow->Pos.y + 10);
    }
    std::vector<std::string> ticked() {
        std::vector<std::string> out;
        if (auto* pods = view_.pods_mut())
            for (const PodData& p : *pods)
                if (p.selected) out.push_back(p.name);
        return out;
    }
    std::vector<std::string> selection() {
        std::vector<std::string> out;
        if (view_.selected_pods)
            for (const PodData& p : *view_.selected_pods) out.push_back(p.name);
        return out;
    }
    void type_filter(const std::string& text) {
        click(locate("##filter"));
        h_.press(kit::key::A, kit::kCtrl);
        frame();
        h_.press(kit::key::Backspace);
        frame();
        h_.type_text(text);
        frame();
        frame();
    }
    std::vector<app::LoadPodsData> published() {
        std::vector<app::LoadPodsData> out;
        while (auto m = listener_.poll())
            if (auto* l = m->get_if<app::AppMsg::LoadSelectedPods>()) out.push_back(l->data);
        return out;
    }

    test::KubeEnv env_{scenario()};
    testing::ImGuiHarness h_{400, 600};
    app::AppCtx app_ctx_{KubeSvc(2), std::make_shared<app::ConfigCell>(AppConfig{})};
    PodListView view_{app_ctx_};
    app::Subscription listener_ = app_ctx_.subscribe_updates();
};

TEST_F(PodListViewTest, ComparePodsByNameNamespaceAndAgeKeepsEqualKeysInLoadedOrder) {
    const std::vector<PodData> pods = {
        pod("b", "ns2", 100), pod("a", "ns1"), pod("c", "ns1", 300), pod("d", "ns2"), pod("e", "ns1", 100),
    };
    const struct {
        uint8_t column;
        bool ascending;
        std::vector<std::string> order;
    } cases[] = {
        {0, true, {"a", "b", "c", "d", "e"}},
        {0, false, {"e", "d", "c", "b", "a"}},
        {2, true, {"a", "c", "e", "b", "d"}},
        {2, false, {"b", "d", "a", "c", "e"}},
        // Youngest first, no creation time last; then oldest first, no creation time first.
        {1, true, {"c", "b", "e", "a", "d"}},
        {1, false, {"a", "d", "b", "e", "c"}},
    };
    for (const auto& c : cases) {
        view_.sort_column = c.column;
        view_.sort_ascending = c.ascending;
        std::vector<const PodData*> sorted;
        for (const PodData& p : pods) sorted.push_back(&p);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const PodData* a, const PodData* b) { return view_.compare_pods(*a, *b) < 0; });
        std::vector<std::string> got;
        for (const PodData* p : sorted) got.push_back(p->name);
        EXPECT_EQ(got, c.order) << int(c.column) << " " << c.ascending;
    }
}

TEST_F(PodListViewTest, BodyShowsNoNamespaceThenTheListedPods) {
    frame();
    EXPECT_FALSE(view_.pods);
    list_pods();
    ASSERT_TRUE(view_.pods_mut());
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"db-0", "job", "web-1", "web-2"}));
    const auto& pods = *view_.pods_mut();
    EXPECT_EQ(pods.front().name, "web-1") << "the loaded list keeps the reply's order";
    EXPECT_EQ(view_.title().text, "Pods");

    // A namespace without pods shows the header and no rows.
    app_ctx_.selected_namespaces = std::vector<NamespaceData>{{"empty", "empty", false, false}};
    app_ctx_.publish(app::AppMsg::NamespacesSelected{});
    frame();
    wait_for_listing();
    ASSERT_TRUE(view_.pods_mut());
    EXPECT_TRUE(view_.shown().empty());
    const std::string text = drawn_text();
    EXPECT_TRUE(text.ends_with("Namespace Age\n")) << "nothing after the header:\n" << text;
}

TEST_F(PodListViewTest, HeaderClicksSortByAgeBothWaysThenByName) {
    list_pods();
    const int64_t now = now_utc().secs;
    auto& pods = *view_.pods_mut();
    pods[0].created_at = DateTime{now - 600, 0};   // web-1
    pods[1].created_at.reset();                    // db-0
    pods[2].created_at = DateTime{now - 60, 0};    // web-2
    pods[3].created_at = DateTime{now - 7200, 0};  // job
    frame();
    click(header(2));
    EXPECT_EQ(view_.sort_column, 1);
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"web-2", "web-1", "job", "db-0"}));
    click(header(2));
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"db-0", "job", "web-1", "web-2"}));
    click(header(1));
    EXPECT_EQ(view_.sort_column, 2);
    click(header(0));
    EXPECT_TRUE(view_.sort_ascending);
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"db-0", "job", "web-1", "web-2"}));
    click(header(0));
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"web-2", "web-1", "job", "db-0"}));
}

TEST_F(PodListViewTest, FilterIgnoresCaseAndUnticksHiddenPods) {
    list_pods();
    click(row_box(0));  // db-0
    click(row_box(2));  // web-1
    EXPECT_EQ(ticked(), (std::vector<std::string>{"web-1", "db-0"}));
    EXPECT_EQ(selection(), (std::vector<std::string>{"web-1", "db-0"}));
    type_filter("WEB");
    EXPECT_EQ(names(view_.shown()), (std::vector<std::string>{"web-1", "web-2"}));
    EXPECT_EQ(ticked(), std::vector<std::string>{"web-1"});
    EXPECT_EQ(selection(), std::vector<std::string>{"web-1"});
}

TEST_F(PodListViewTest, SelectAllTicksEveryShownPodUntilOneIsClicked) {
    list_pods();
    click(locate("##select_all"));
    EXPECT_TRUE(view_.select_all);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"web-1", "db-0", "web-2", "job"}));
    EXPECT_EQ(selection().size(), 4u);

    // A later listing is ticked too, and its ticks are what loads.
    view_.load_pods(app_ctx_);
    wait_for_listing();
    EXPECT_EQ(ticked().size(), 4u);
    EXPECT_EQ(selection(), ticked());

    click(row_box(1));  // job
    EXPECT_FALSE(view_.select_all);
    EXPECT_TRUE(view_.manual_selection);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"web-1", "db-0", "web-2"}));
    EXPECT_EQ(selection(), (std::vector<std::string>{"web-1", "db-0", "web-2"}));

    // After a manual click a new listing ticks nothing by itself, and nothing that is not shown ticked loads.
    view_.load_pods(app_ctx_);
    wait_for_listing();
    EXPECT_TRUE(ticked().empty());
    EXPECT_FALSE(view_.selected_pods);
}

// The box ticked before any pod is listed, or before a namespace is added: Load logs opens exactly the rows shown
// ticked.
TEST_F(PodListViewTest, LoadLogsOpensExactlyThePodsShownTickedBySelectAll) {
    app_ctx_.selected_namespaces = std::vector<NamespaceData>{};
    frame();
    click(locate("##select_all"));
    ASSERT_TRUE(view_.select_all);
    list_pods();
    EXPECT_EQ(ticked().size(), 4u);
    EXPECT_EQ(selection(), ticked());

    const ImVec2 load = locate("Load logs");
    click(locate("##select_all"));
    click(locate("##select_all"));
    view_.load_pods(app_ctx_);  // a namespace added: a new listing
    wait_for_listing();
    EXPECT_EQ(ticked().size(), 4u);
    click(load);
    auto sent = published();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> sent_names;
    for (const PodData& p : sent[0].pods) sent_names.push_back(p.name);
    EXPECT_EQ(sent_names, (std::vector<std::string>{"web-1", "db-0", "web-2", "job"}));
}

TEST_F(PodListViewTest, LoadLogsPublishesTheTickedPodsInLoadedOrder) {
    list_pods();
    const ImVec2 load = locate("Load logs");
    const ImVec2 previous = locate(kit::utf8_of(0xE4AA).c_str());

    for (int row : {3, 0, 2}) click(row_box(row));  // web-2, db-0, web-1
    view_.since_seconds = 5400;
    click(load);
    auto sent = published();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> sent_names;
    for (const PodData& p : sent[0].pods) sent_names.push_back(p.name);
    EXPECT_EQ(sent_names, (std::vector<std::string>{"web-1", "db-0", "web-2"}));
    EXPECT_EQ(sent[0].since_seconds, 5400);
    EXPECT_EQ(sent[0].kube_context, "test");
    EXPECT_FALSE(sent[0].load_previous_logs);
    EXPECT_TRUE(ticked().empty());
    EXPECT_FALSE(view_.selected_pods);

    click(row_box(1));  // job
    click(previous);
    sent = published();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].pods.size(), 1u);
    EXPECT_EQ(sent[0].pods[0].name, "job");
    EXPECT_TRUE(sent[0].load_previous_logs);

    // Without a context nothing goes out, and the selection is cleared all the same.
    click(row_box(1));
    app_ctx_.kube_ctx.reset();
    click(load);
    EXPECT_TRUE(published().empty());
    EXPECT_TRUE(ticked().empty());
}

// A pod of the same name in the newly chosen cluster must not be loaded from the old cluster's ticks.
TEST_F(PodListViewTest, ChoosingAnotherContextDropsTheListAndItsTicks) {
    list_pods();
    const ImVec2 load = locate("Load logs");
    click(row_box(0));
    ASSERT_EQ(selection().size(), 1u);

    app_ctx_.set_kube_ctx("other");  // what the context picker does
    app_ctx_.selected_namespaces.reset();
    frame();
    EXPECT_FALSE(view_.pods);
    EXPECT_FALSE(view_.selected_pods);
    EXPECT_TRUE(drawn("No namespace selected"));
    click(load);
    EXPECT_TRUE(published().empty());

    // Back in the first context its namespaces list again, as usual.
    app_ctx_.set_kube_ctx("test");
    list_pods();
    EXPECT_TRUE(view_.pods_mut());
}

TEST_F(PodListViewTest, SliderTakesATypedDuration) {
    list_pods();
    click(row_box(0));  // enables the slider
    const ImVec2 slider = locate("##since");
    const struct {
        const char* text;
        int64_t seconds;
        const char* shown;
        int key;
    } cases[] = {
        {"1d 2h 30m", 95400, "1d 2h 30m", kit::key::Enter},
        {"90m", 5400, "1h 30m", kit::key::Enter},
        {"5m", 5400, "1h 30m", kit::key::Escape},  // Escape keeps the value
        {"later", 60, "1m", kit::key::Enter},
    };
    for (const auto& c : cases) {
        h_.mouse_move(slider.x, slider.y);
        frame();
        h_.press(kit::key::Insert, kit::kCtrl);
        h_.mouse_button(0, true);
        frame();
        h_.mouse_button(0, false);
        frame();
        frame();
        h_.press(kit::key::A, kit::kCtrl);
        frame();
        h_.press(kit::key::Backspace);
        frame();
        h_.type_text(c.text);
        frame();
        h_.press(c.key);
        frame();
        frame();
        EXPECT_EQ(view_.since_seconds, c.seconds) << c.text;
        EXPECT_TRUE(drawn(std::string("Load logs ") + c.shown + " ")) << c.text;
    }

    // Dragging moves in whole minutes.
    h_.mouse_move(slider.x + 20, slider.y);
    frame();
    h_.mouse_button(0, true);
    for (float dx : {23.0f, 31.0f, 47.0f}) {
        h_.mouse_move(slider.x + dx, slider.y);
        frame();
        EXPECT_GT(view_.since_seconds, 60);
        EXPECT_EQ(view_.since_seconds % 60, 0) << view_.since_seconds;
    }
    h_.mouse_button(0, false);
    frame();
}

TEST_F(PodListViewTest, EverySortedHeaderShowsItsArrowInsideItsCell) {
    list_pods();
    ImFont* icons = h_.ctx.font(kit::FontId{14.0f, kit::FontFamily::named(app::style::kPhosphor)});
    // Column by place, its sort key, and the arrows after one click and after a second.
    for (int column : {0, 1, 2}) {
        for (int click_n = 0; click_n < 2; ++click_n) {
            if (column != 0 || click_n != 0) click(header(column));
            frame();
            const ImWchar glyph = view_.sort_ascending ? 0xE03E : 0xE08E;
            const auto arrows = testing::drawn_glyphs(icons, glyph);
            ImGuiTable* t = table();
            ASSERT_TRUE(t);
            const ImGuiTableColumn& c = t->Columns[column];
            ASSERT_EQ(arrows.size(), 1u) << "column " << column << ", click " << click_n;
            EXPECT_GE(arrows[0].Min.x, c.MinX) << column;
            EXPECT_LE(arrows[0].Max.x, c.MaxX + 0.5f) << column;
        }
    }
}

// The glyphs drawn in `rect` of the host window: their boxes and colours.
std::vector<std::pair<ImRect, Color32>> glyphs_in(ImGuiWindow* w, const ImRect& rect) {
    std::vector<std::pair<ImRect, Color32>> out;
    const ImVec2 white = ImGui::GetCurrentContext()->DrawListSharedData.TexUvWhitePixel;
    const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
    for (int k = 0; k + 3 < v.Size; ++k) {
        if (v[k].uv.x == white.x && v[k].uv.y == white.y) continue;
        if (v[k + 2].uv.x <= v[k].uv.x || v[k + 2].uv.y <= v[k].uv.y) continue;
        const ImRect box(v[k].pos, v[k + 2].pos);
        if (rect.Contains(box.GetCenter())) {
            const ImU32 c = v[k].col;
            out.emplace_back(box, Color32{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
        k += 3;
    }
    return out;
}

// The box of the plain shapes drawn in `color` inside `rect` of the host window.
std::optional<ImRect> shape_in(ImGuiWindow* w, const ImRect& rect, Color32 color) {
    const ImVec2 white = ImGui::GetCurrentContext()->DrawListSharedData.TexUvWhitePixel;
    std::optional<ImRect> box;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.uv.x == white.x && v.uv.y == white.y && v.col == kit::to_u32(color) && rect.Contains(v.pos)) {
            if (!box) box = ImRect(v.pos, v.pos);
            box->Add(v.pos);
        }
    return box;
}

TEST_F(PodListViewTest, TheSliderShowsItsWholeValueReadablyBesideTheHandleInBothThemes) {
    list_pods();
    click(row_box(0));  // enables the slider
    const ImVec2 at = locate("##since");
    ASSERT_GT(at.x, 0);
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light}) {
        h_.ctx.set_theme(theme);
        const kit::Visuals& vis = h_.ctx.style().visuals;
        const Color32 grab = vis.widgets.hovered.fg_stroke.color;
        const Color32 fill{0, 71, 128, 255};
        for (int64_t value : {int64_t(60), int64_t(1800), int64_t(7200), int64_t(95400), int64_t(2678400)}) {
            view_.since_seconds = value;
            frame();
            frame();
            const std::string text = format_duration(value);
            const std::string where = text + (theme == kit::Theme::Dark ? " dark" : " light");
            EXPECT_TRUE(testing::text_drawn(text)) << where;
            ImGuiWindow* w = h_.window("host");
            // The slider begins within the five points left of where the pointer first found it.
            const ImRect slider(ImVec2(at.x - 6, at.y - 10), ImVec2(at.x + 131, at.y + 10));
            const auto handle = shape_in(w, slider, grab);
            ASSERT_TRUE(handle) << where;
            const auto filled = shape_in(w, slider, fill);
            const auto glyphs = glyphs_in(w, slider);
            size_t letters = 0;
            for (char c : text) letters += c != ' ';
            ASSERT_EQ(glyphs.size(), letters) << where;
            for (const auto& [box, color] : glyphs) {
                // Not under the handle, and in a colour that reads on what is under it.
                EXPECT_TRUE(box.Max.x <= handle->Min.x || box.Min.x >= handle->Max.x) << where;
                const bool over_fill = filled && box.GetCenter().x < filled->Max.x;
                const Color32 under = over_fill ? fill : vis.extreme_bg_color;
                EXPECT_GE(app::color_util::contrast(color, under), 4.5f) << where;
            }
        }
    }
}

TEST_F(PodListViewTest, FailedListingShowsItsTextAndLogsOnceUntilRefresh) {
    env_.server().set({{"forbid_pods", {"default"}}});
    test::LogCapture logs;
    list_pods();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(view_.error, "Failed to load pods");
    EXPECT_TRUE(drawn("\nFailed to load pods"));
    EXPECT_EQ(logs.count_lines("error trelvan::pod_list_view: Failed to load pods: "), 1u) << logs.all();

    // Other namespaces keep the text; Refresh clears it and lists again.
    app_ctx_.publish(app::AppMsg::NamespacesSelected{});
    frame();
    EXPECT_EQ(view_.error, "Failed to load pods");
    env_.server().set({{"forbid_pods", nlohmann::json::array()}});
    click(locate(kit::utf8_of(0xE094).c_str()));
    EXPECT_FALSE(view_.error);
    wait_for_listing();
    EXPECT_FALSE(view_.error);
    EXPECT_EQ(view_.shown().size(), 4u);
    EXPECT_EQ(logs.count_lines("Failed to load pods"), 1u);
}

TEST_F(PodListViewTest, AFailedListingShowsItsReasonUnderItsText) {
    const std::string foreign_ca = "certificate-authority: " + env_.server().other_ca_path();
    const struct {
        const char* name;
        test::KubeconfigSpec kubeconfig;
        std::optional<ProxyConfig> proxy;
        std::string reason;
    } cases[] = {
        {"a refused token",
         {"token: secret-token-x", "", "", true},
         std::nullopt,
         "Unauthorized (Unauthorized, status 401)"},
        {"a foreign CA",
         {"token: good-token", foreign_ca, "", false},
         std::nullopt,
         "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: self-signed certificate in "
         "certificate chain"},
        {"a malformed proxy",
         {"token: good-token", "", "", true},
         ProxyConfig{true, "http://user:hunter2@[::1"},
         "invalid proxy URL in the settings: Bad IPv6 address"},
        {"a proxy of another scheme",
         {"token: good-token", "", "", true},
         ProxyConfig{true, "https://user:hunter2@127.0.0.1:3128"},
         "proxy 'https://user:***@127.0.0.1:3128' is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env_.write_kubeconfig(c.kubeconfig);
        app_ctx_.config->borrow_mut()->proxy_config = c.proxy;
        test::LogCapture logs;
        view_.error.reset();
        list_pods();
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(view_.error, "Failed to load pods");
        const std::string shown = testing::drawn_text().text;
        EXPECT_TRUE(testing::wrapped_text_drawn("Failed to load pods " + c.reason)) << shown;
        for (const char* secret : {"hunter2", "secret-token-x"}) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
            EXPECT_EQ(logs.all().find(secret), std::string::npos) << logs.all();
        }
        EXPECT_EQ(logs.count_lines("error trelvan::pod_list_view: Failed to load pods: "), 1u) << logs.all();
        EXPECT_NE(logs.all().find(c.reason), std::string::npos) << logs.all();
    }
}

TEST_F(PodListViewTest, AFailedListingShowsInTheFrameItsAnswerWakes) {
    // As the program wires it: an answer wakes the window.
    const kit::Repainter repainter = h_.ctx.repainter();
    app_ctx_.kube_svc.runtime().set_on_answer([repainter] { repainter.request(); });
    env_.server().set({{"forbid_pods", {"default"}}});
    app_ctx_.selected_namespaces = std::vector<NamespaceData>{{"default", "default", false, false}};
    app_ctx_.publish(app::AppMsg::NamespacesSelected{});
    frame();
    ASSERT_TRUE(view_.pods);
    ASSERT_TRUE(view_.pods->wait_for(20s));
    bool woken = false;
    for (int i = 0; i < 200 && !(woken = h_.ctx.repainter().take_request()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(woken);
    frame();
    EXPECT_TRUE(drawn("Failed to load pods"));
    app_ctx_.kube_svc.runtime().set_on_answer(nullptr);
}

TEST_F(PodListViewTest, ShowsAgesStateHoverTextsAndTheSliderValue) {
    frame();
    frame();
    EXPECT_TRUE(drawn("No namespace selected"));
    list_pods();
    EXPECT_TRUE(drawn("30m"));
    const int64_t now = now_utc().secs;
    auto& pods = *view_.pods_mut();
    // Shown by name: db-0, job, web-1, web-2.
    pods[1].created_at = DateTime{now - 187440, 0};  // db-0
    pods[3].created_at = DateTime{now - 40, 0};      // job
    pods[0].created_at = DateTime{now + 3600, 0};    // web-1, in the future
    pods[0].state = PodState::Terminated;
    pods[2].state = PodState::Undefined;
    frame();
    EXPECT_TRUE(drawn("2d 4h 4m"));
    const struct {
        int row;
        const char* hover;
    } cases[] = {{0, "Pending"}, {1, "Succeeded"}, {2, "Terminating"}, {3, "Undefined"}};
    for (const auto& c : cases) {
        const ImVec2 p = row_box(c.row);
        h_.mouse_move(p.x + 8, p.y);
        frame();
        frame();
        EXPECT_TRUE(drawn(c.hover)) << c.row;
    }
    h_.mouse_move(-100, -100);
    frame();
    frame();
    // The rows of a pod created 40 s ago and of one created in the future end with their namespace.
    const std::string text = drawn_text();
    for (const char* name : {"job ", "web-1 "}) {
        const size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at), std::string(name) + "default") << text;
    }
}

// Each state's glyph takes the same room: the pod names start at one x whatever their states.
TEST_F(PodListViewTest, PodNamesLineUpWhateverTheirStateGlyph) {
    frame();
    list_pods();
    auto& pods = *view_.pods_mut();
    auto& web_1 = *std::find_if(pods.begin(), pods.end(), [](const PodData& p) { return p.name == "web-1"; });
    auto& web_2 = *std::find_if(pods.begin(), pods.end(), [](const PodData& p) { return p.name == "web-2"; });
    web_1.state = PodState::Undefined;
    for (PodState state : {PodState::Running, PodState::Succeeded, PodState::Pending, PodState::Terminated}) {
        web_2.state = state;
        frame();
        const auto undefined = testing::text_position("web-1");
        const auto other = testing::text_position("web-2");
        ASSERT_TRUE(undefined && other) << debug_text(state);
        EXPECT_NEAR(undefined->x, other->x, 0.5f) << debug_text(state);
    }
}

TEST_F(PodListViewTest, ToolbarHoverTexts) {
    list_pods();
    click(row_box(0));  // enables the group
    const std::string refresh = kit::utf8_of(0xE094), previous = kit::utf8_of(0xE4AA);
    const struct {
        const char* widget;
        const char* hover;
    } cases[] = {
        {refresh.c_str(), "Refresh"},
        {"##since", "The duration since logs should be loaded"},
        {previous.c_str(), "Load previous logs"},
        {"##select_all", "Select all pods"},
    };
    for (const auto& c : cases) {
        const ImVec2 p = locate(c.widget);
        h_.mouse_move(p.x, p.y);
        frame();
        frame();
        EXPECT_TRUE(drawn(std::string("\n") + c.hover + "\n")) << c.hover;
    }
}

TEST_F(PodListViewTest, ALongListScrollsToItsLastPod) {
    app_ctx_.selected_namespaces = std::vector<NamespaceData>{{"All", "", false, true}};
    auto [promise, setter] = Promise<PodListView::PodsResult>::make();
    std::vector<PodData> pods;
    for (int i = 0; i < 500; ++i) pods.push_back(pod("pod-" + std::to_string(1000 + i), "default"));
    setter.set(std::move(pods));
    view_.set_listing(promise);
    frame();
    frame();
    ImGuiTable* t = table();
    ASSERT_TRUE(t);
    const float row_h = app::util::get_row_height(h_.ctx);
    ImGui::SetScrollY(t->InnerWindow, 500 * row_h);
    frame();
    frame();
    // The last row sits at the bottom of the body, above the horizontal scroll bar: tick it there.
    const ImVec2 first = row_box(0);
    click(ImVec2(first.x, t->InnerWindow->InnerRect.Max.y - row_h * 0.5f - 2));
    EXPECT_EQ(ticked(), std::vector<std::string>{"pod-1499"});
}

}  // namespace
}  // namespace trelvan::shell
