/*
 * Tests the tiles Tree: simplification that drops empty containers and lifts single children,
 * width split by shares, tab activation, tab drag reordering, and scrolling of a tab row wider
 * than its bar. Recorder is a Behavior over string panes that records, during each draw, the
 * window rect each pane was drawn in and each tab's rect by title. draw clears those records and
 * renders the tree in an 800 by 400 host window with zero padding, so a missing record means the
 * pane or tab was not drawn that frame. Trees are built by inserting panes and containers and
 * setting core.root directly.
 */
#include "kit/tiles.hpp"

#include <map>

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit::tiles {
namespace {

// Panes are names; the behaviour remembers where each was drawn.
class Recorder final : public Behavior<std::string> {
public:
    // The options are handed to the tree through simplification_options.
    explicit Recorder(SimplificationOptions o = {}) : options(o) {}
    RichText tab_title_for_pane(std::string& p) override { return RichText(p); }
    void pane_ui(Context&, TileId, std::string& p) override {
        // The rect recorded is that of the window current while the pane draws.
        rects[p] = ImRect(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                        ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    }
    TabResponse tab_ui(Context& ctx, Tree<std::string>& tree, const ImRect& bar, ImGuiID id, TileId tile,
                       TabState state) override {
        // The base tab_ui still draws and handles the tab; only its rect is added to the record,
        // keyed by title.
        TabResponse r = Behavior<std::string>::tab_ui(ctx, tree, bar, id, tile, state);
        tabs[tab_title(tree, tile).text] = r.rect;
        return r;
    }
    SimplificationOptions simplification_options() override { return options; }

    SimplificationOptions options;
    std::map<std::string, ImRect> rects;
    std::map<std::string, ImRect> tabs;
};

void draw(testing::ImGuiHarness& h, Tree<std::string>& tree, Recorder& b) {
    h.frame([&](Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        // Zero padding lets the tree span the full 800 points. The style var is read at Begin, so
        // it can be popped right after.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        // Clearing each draw means only what this frame drew has a rect.
        b.rects.clear();
        b.tabs.clear();
        tree.ui(b, ctx);
        ImGui::End();
    });
}

std::vector<std::string> tab_names(Tree<std::string>& t, TileId tabs) {
    std::vector<std::string> out;
    // Children are read in order, and each is dereferenced as a pane, so every child must be one.
    for (TileId c : t.core.store.container(tabs)->children) out.push_back(*t.pane(c));
    return out;
}

TEST(TilesSimplify, EmptyGroupsGoAndSingleChildrenMoveUp) {
    struct Case {
        const char* name;
        bool must_have_tabs;
        ContainerKind outer;
        int panes;
        // What the root is afterwards: -1 none, 0 a pane, else a container of that kind + 1.
        int root_kind;
    };
    // For example, one pane in a vertical container with tabs required ends as a Tabs root, while
    // the same pane in tabs without that rule becomes the root itself.
    const Case cases[] = {
        {"empty tabs", true, ContainerKind::Tabs, 0, -1},
        {"empty linear", false, ContainerKind::Horizontal, 0, -1},
        {"one pane in tabs, tabs required", true, ContainerKind::Tabs, 1, int(ContainerKind::Tabs) + 1},
        {"one pane in tabs", false, ContainerKind::Tabs, 1, 0},
        {"one pane in linear, tabs required", true, ContainerKind::Vertical, 1, int(ContainerKind::Tabs) + 1},
        {"two panes in grid", false, ContainerKind::Grid, 2, int(ContainerKind::Grid) + 1},
    };
    for (const Case& c : cases) {
        Tree<std::string> t("t");
        std::vector<TileId> kids;
        for (int i = 0; i < c.panes; ++i) kids.push_back(t.insert_pane("p" + std::to_string(i)));
        t.core.root = t.insert_container(c.outer, kids);
        SimplificationOptions o;
        o.all_panes_must_have_tabs = c.must_have_tabs;
        // simplify returns the ids it removed; their pane values are erased here so the pane count
        // reflects them.
        for (TileId gone : t.core.simplify(o)) t.panes.erase(gone);
        SCOPED_TRACE(c.name);
        if (c.root_kind < 0) {
            EXPECT_FALSE(t.core.root);
            EXPECT_TRUE(t.core.store.empty());
            continue;
        }
        ASSERT_TRUE(t.core.root);
        const Container* rc = t.core.store.container(*t.core.root);
        // A null container means the root is a pane, which is encoded as 0.
        EXPECT_EQ(rc ? int(rc->kind) + 1 : 0, c.root_kind);
        EXPECT_EQ(t.panes.size(), size_t(c.panes));
    }
}

TEST(TilesSimplify, JoinsNestedLinearContainersKeepingShares) {
    Tree<std::string> t("t");
    const TileId a = t.insert_pane("a"), b = t.insert_pane("b"), c = t.insert_pane("c");
    const TileId inner = t.insert_container(ContainerKind::Horizontal, {b, c});
    t.core.root = t.insert_container(ContainerKind::Horizontal, {a, inner});
    // The inner container's share of 2 is split evenly between its two children when it is joined:
    // 2 / 2 = 1 each.
    t.core.store.container(*t.core.root)->shares[inner] = 2.0f;
    t.core.simplify({});
    const Container* root = t.core.store.container(*t.core.root);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children, (std::vector<TileId>{a, b, c}));
    EXPECT_FLOAT_EQ(root->share_of(b), 1.0f);
    EXPECT_FLOAT_EQ(root->share_of(c), 1.0f);
    EXPECT_FALSE(t.core.store.contains(inner));
}

TEST(TilesSimplify, UnattachedPanesAreDiscarded) {
    Tree<std::string> t("t");
    const TileId a = t.insert_pane("a");
    t.core.root = t.insert_tab_tile({a});
    // A pane inserted but never attached to any container.
    t.insert_pane("stray");
    testing::ImGuiHarness h;
    Recorder b(SimplificationOptions{true, true, true, true, true, true});
    // Drawing simplifies the tree with these options, which drops the stray pane.
    draw(h, t, b);
    EXPECT_EQ(t.panes.size(), 1u);
    EXPECT_TRUE(t.pane(a));
}

TEST(TilesLayout, SharesSplitTheWidthAndHiddenTilesTakeNoSpace) {
    Tree<std::string> t("t");
    const TileId a = t.insert_pane("a"), b = t.insert_pane("b");
    t.core.root = t.insert_container(ContainerKind::Horizontal, {a, b});
    // a gets 3 and b the default of 1, so the 800 points split about 600 to 200, within 2.
    t.core.store.container(*t.core.root)->shares[a] = 3.0f;
    testing::ImGuiHarness h;
    Recorder r;
    draw(h, t, r);
    ASSERT_TRUE(r.rects.count("a") && r.rects.count("b"));
    EXPECT_NEAR(r.rects["a"].GetWidth(), 3 * r.rects["b"].GetWidth(), 2.0f);

    t.core.store.set_visible(b, false);
    draw(h, t, r);
    EXPECT_FALSE(r.rects.count("b"));
    // With b hidden, a takes the whole 800.
    EXPECT_NEAR(r.rects["a"].GetWidth(), 800.0f, 0.5f);
}

TEST(TilesTabs, ClickActivatesAndDragReorders) {
    Tree<std::string> t("t");
    const TileId a = t.insert_pane("a"), b = t.insert_pane("b"), c = t.insert_pane("c");
    const TileId tabs = t.insert_tab_tile({a, b, c});
    t.core.root = tabs;
    testing::ImGuiHarness h;
    Recorder r(SimplificationOptions{true, true, true, true, true, true});
    draw(h, t, r);
    EXPECT_TRUE(r.rects.count("a"));
    // Only the active tab's pane is drawn, and the first tab starts active.
    EXPECT_FALSE(r.rects.count("b"));

    const ImVec2 pb = r.tabs["b"].GetCenter();
    h.mouse_move(pb.x, pb.y);
    draw(h, t, r);
    // Move, press and release each get their own frame, making one click on b's tab.
    h.mouse_button(0, true);
    draw(h, t, r);
    h.mouse_button(0, false);
    draw(h, t, r);
    EXPECT_EQ(t.core.store.container(tabs)->active, b);
    EXPECT_EQ(t.core.active_path(), (std::vector<TileId>{tabs, b}));
    // b's pane is drawn from the next frame on.
    draw(h, t, r);
    EXPECT_TRUE(r.rects.count("b"));

    // Drag "a" past "c".
    const ImVec2 pa = r.tabs["a"].GetCenter(), pc = r.tabs["c"].GetCenter();
    h.mouse_move(pa.x, pa.y);
    draw(h, t, r);
    h.mouse_button(0, true);
    draw(h, t, r);
    // The pointer moves 10 points per frame until 20 past c's centre, with the button held.
    for (float x = pa.x; x <= pc.x + 20; x += 10) {
        h.mouse_move(x, pa.y);
        draw(h, t, r);
    }
    EXPECT_EQ(t.core.dragged, a);
    h.mouse_button(0, false);
    draw(h, t, r);
    // a now comes after c.
    EXPECT_EQ(tab_names(t, tabs), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_FALSE(t.core.dragged);
}

// Twelve wide tabs in an 800-point bar: the row scrolls between its arrow buttons.
struct OverflowingRow {
    Tree<std::string> t{"t"};
    std::vector<TileId> ids;
    TileId tabs;
    testing::ImGuiHarness h;
    Recorder r{SimplificationOptions{true, true, true, true, true, true}};

    // Two draws run before any test reads tab rects or scroll state.
    OverflowingRow() {
        for (int i = 0; i < 12; ++i) ids.push_back(t.insert_pane("a rather long tab title " + std::to_string(i)));
        tabs = t.insert_tab_tile(ids);
        t.core.root = tabs;
        draw(h, t, r);
        draw(h, t, r);
    }
    const ImRect& tab(size_t i) { return r.tabs[*t.pane(ids[i])]; }
    bool in_view(size_t i) {
        // A tab is in view when it lies between the two arrow buttons, with half a point of slack.
        return tab(i).Min.x >= kTabScrollButtonWidth - 0.5f && tab(i).Max.x <= 800 - kTabScrollButtonWidth + 0.5f;
    }
    void click(float x, float y) {
        h.mouse_move(x, y);
        draw(h, t, r);
        h.mouse_button(0, true);
        draw(h, t, r);
        h.mouse_button(0, false);
        draw(h, t, r);
        // The pointer is moved below the bar so the last click leaves no hover on a tab or arrow.
        h.mouse_move(400, 300);
        draw(h, t, r);
    }
};

TEST(TilesTabs, OverflowingRowScrollsSoEveryTabCanBeActivated) {
    OverflowingRow o;
    ASSERT_GT(o.t.core.tab_scroll[o.tabs].content_width, 800.0f);
    ASSERT_FALSE(o.in_view(11));
    const float arrow_y = kTabBarHeight / 2;
    for (size_t i = 0; i < o.ids.size(); ++i) {
        SCOPED_TRACE(i);
        // The right arrow is pressed until tab i shows, at most 20 times.
        for (int presses = 0; !o.in_view(i) && presses < 20; ++presses)
            o.click(800 - kTabScrollButtonWidth / 2, arrow_y);
        ASSERT_TRUE(o.in_view(i));
        o.click(o.tab(i).GetCenter().x, arrow_y);
        EXPECT_EQ(o.t.core.store.container(o.tabs)->active, o.ids[i]);
        EXPECT_TRUE(o.in_view(i));
    }
    // And back to the first with the left button.
    for (int presses = 0; !o.in_view(0) && presses < 20; ++presses) o.click(kTabScrollButtonWidth / 2, arrow_y);
    EXPECT_TRUE(o.in_view(0));
    EXPECT_FLOAT_EQ(o.t.core.tab_scroll[o.tabs].offset, 0.0f);
}

TEST(TilesTabs, WheelScrollsTheRowAndTheActiveTabIsBroughtIntoView) {
    OverflowingRow o;
    EXPECT_TRUE(o.in_view(0));
    o.h.mouse_move(400, kTabBarHeight / 2);
    for (int i = 0; i < 100; ++i) {
        // The wheel value is set on the IO before each frame; −1 moves the row toward its end.
        ImGui::GetIO().MouseWheel = -1.0f;
        draw(o.h, o.t, o.r);
    }
    draw(o.h, o.t, o.r);
    EXPECT_TRUE(o.in_view(11));
    EXPECT_FALSE(o.in_view(0));
    // Wheeling further does not move past the end.
    EXPECT_NEAR(o.tab(11).Max.x, 800 - kTabScrollButtonWidth, 0.5f);

    // Activating a tab out of view (as opening or a shortcut does) scrolls to it.
    o.t.core.make_active(o.ids[1]);
    draw(o.h, o.t, o.r);
    draw(o.h, o.t, o.r);
    EXPECT_TRUE(o.in_view(1));

    // A tab added at the end while the first is active: the new active tab shows.
    const TileId added = o.t.insert_pane("the newest tab");
    o.t.core.store.container(o.tabs)->add_child(added);
    o.t.core.make_active(added);
    draw(o.h, o.t, o.r);
    draw(o.h, o.t, o.r);
    ASSERT_TRUE(o.r.tabs.count("the newest tab"));
    EXPECT_LE(o.r.tabs["the newest tab"].Max.x, 800 - kTabScrollButtonWidth + 0.5f);

    // Closing tabs until the row fits takes the buttons away and the row back to its start.
    for (size_t i = 0; i < 9; ++i) o.t.remove(o.ids[i]);
    draw(o.h, o.t, o.r);
    draw(o.h, o.t, o.r);
    EXPECT_FLOAT_EQ(o.t.core.tab_scroll[o.tabs].offset, 0.0f);
    // With no left arrow shown, tab 9 starts at x 0.
    EXPECT_NEAR(o.tab(9).Min.x, 0.0f, 0.5f);
}

TEST(TilesTabs, MakeActiveShowsTheTileThroughEveryGroup) {
    Tree<std::string> t("t");
    const TileId a = t.insert_pane("a"), b = t.insert_pane("b"), c = t.insert_pane("c");
    const TileId inner = t.insert_tab_tile({b, c});
    const TileId outer = t.insert_tab_tile({a, inner});
    t.core.root = outer;
    // make_active selects c in the inner group and the inner group in the outer one.
    t.core.make_active(c);
    EXPECT_EQ(t.core.active_path(), (std::vector<TileId>{outer, inner, c}));

    auto removed = t.remove_recursively(inner);
    // Two tiles are reported removed, and the active path falls back to a.
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(t.core.store.container(outer)->children, std::vector<TileId>{a});
    EXPECT_EQ(t.core.active_path(), (std::vector<TileId>{outer, a}));
}

}  // namespace
}  // namespace trelvan::kit::tiles
