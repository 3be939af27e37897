/*
 * Checks the tabbed log area: pod tab titles, opening files from app messages and the file dialog,
 * and closing tabs by method, by close button and by context menu. It also checks a pod tab's
 * hover details. The fixture draws the view's central panel in an unpadded 800 by 400 window at
 * the origin. spots() then works out where each tab and its close button sit from the button
 * font's text widths and fixed paddings. An open takes two frames, and picked_ is what the file
 * picker given to the view returns.
 */
#include "shell/log_main_view.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::shell {
namespace {

using kit::tiles::TileId;

TEST(PodTabTitle, DropsTheTwoGeneratedParts) {
    // Builds PodData that carry only a name.
    auto pods = [](std::vector<std::string> names) {
        std::vector<PodData> out;
        for (auto& n : names) {
            PodData p;
            p.name = n;
            out.push_back(p);
        }
        return out;
    };
    const struct {
        std::vector<std::string> names;
        const char* title;
    } cases[] = {
        {{"api-server-7b9c-9xk2p", "redis-0", "cache"}, "api-server (9xk2p) / redis-0 / cache"},
        {{"shop-web-5b7c-x2kqz"}, "shop-web (x2kqz)"},
        {{"nginx-0"}, "nginx-0"},
        {{"a-b-c"}, "a (c)"},
    };
    // With three or more dash-separated parts, the last two are dropped from the title and the
    // final one is put in brackets: "api-server-7b9c-9xk2p" gives "api-server (9xk2p)". Pods are
    // joined with " / ".
    for (const auto& c : cases) EXPECT_EQ(pod_tab_title(pods(c.names)), c.title);
}

class LogMainViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Adding the test's name keeps each test's files apart.
        dir_ =
            std::filesystem::temp_directory_path() / ("trelvan_tabs_" + std::to_string(::getpid()) +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        for (const char* name : {"a.log", "b.log", "c.log"}) std::ofstream(dir_ / name) << "one line\n";
    }
    void TearDown() override {
        // The view goes before the files it opened are deleted.
        view_.reset();
        std::filesystem::remove_all(dir_);
    }

    void frame() {
        h_.frame([&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 400));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            view_->default_central_panel(ctx, app_ctx_);
            ImGui::End();
        });
    }
    void open(const char* name) {
        app_ctx_.publish(app::AppMsg::OpenFile{(dir_ / name).string()});
        frame();
        frame();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // With no root the tree has no tabs.
        if (!view_->tree.core.root) return out;
        // The root container's children are in the order the tabs are shown.
        for (TileId t : view_->tree.core.store.container(*view_->tree.core.root)->children)
            out.push_back(view_->tree.pane(t)->view->title().text);
        return out;
    }
    std::string active_title() {
        auto path = view_->tree.core.active_path();
        if (path.empty()) return "";
        LogPane* p = view_->tree.pane(path.back());
        return p ? p->view->title().text : "";
    }
    // The centre of a tab and of its close button, in the order the tabs are shown.
    struct TabSpot {
        ImVec2 tab, close;
    };
    std::vector<TabSpot> spots() {
        std::vector<TabSpot> out;
        h_.frame([&](kit::Context& ctx) {
            ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Button));
            float x = 0;
            for (const std::string& t : titles()) {
                const ImVec2 ts = ImGui::CalcTextSize(t.c_str());
                // The close button's size s is the text height divided by 1.3.
                const float s = ts.y / 1.3f;
                // A tab's width is its text, 16 + 8 px of padding, the close button and the item
                // spacing. The tab is clicked 6 px in from its left, and the button at 8 + s / 2
                // from its right, both at y 12.
                const float w = ts.x + 16 + 8 + s + ctx.style().spacing.item_spacing.x;
                out.push_back({ImVec2(x + 6, 12), ImVec2(x + w - 8 - s / 2, 12)});
                x += w;
            }
            ImGui::PopFont();
        });
        return out;
    }
    void click(ImVec2 p, int button = 0) {
        // Four frames: hover, press, release, and one more so the change takes effect before the
        // test reads the tree.
        h_.mouse_move(p.x, p.y);
        frame();
        h_.mouse_button(button, true);
        frame();
        h_.mouse_button(button, false);
        frame();
        frame();
    }
    // Chooses an entry of the open context menu by its position.
    void choose_menu_entry(int index) {
        // Entries are taken to be one frame height apart plus item spacing, with the first centred
        // half a frame height below the popup's padding.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty());
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        ASSERT_TRUE(popup);
        const ImGuiStyle& st = ImGui::GetStyle();
        const float fh = ImGui::GetFrameHeight();
        click(ImVec2(popup->Pos.x + st.WindowPadding.x + 5,
                     popup->Pos.y + st.WindowPadding.y + fh * 0.5f + index * (fh + st.ItemSpacing.y)));
    }

    std::filesystem::path dir_;
    testing::ImGuiHarness h_;
    app::AppCtx app_ctx_{KubeSvc(), std::make_shared<app::ConfigCell>(AppConfig{})};
    std::optional<std::filesystem::path> picked_;
    // The view subscribes to app updates, and its picker reads picked_ at the moment the dialog is
    // asked for.
    std::unique_ptr<LogMainView> view_ =
        std::make_unique<LogMainView>(app_ctx_.subscribe_updates(), [this] { return picked_; });
};

TEST_F(LogMainViewTest, TheEmptyGroupGoesInTheFirstFrame) {
    // The view starts with one empty group in its store and removes it on the first frame.
    EXPECT_FALSE(view_->tree.core.store.empty());
    frame();
    EXPECT_TRUE(view_->tree.core.store.empty());
    EXPECT_FALSE(view_->tree.core.root);
}

TEST_F(LogMainViewTest, EachOpenedFileBecomesTheActiveTab) {
    open("a.log");
    EXPECT_EQ(titles(), std::vector<std::string>{"a.log"});
    open("b.log");
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(active_title(), "b.log");
}

// Files asked for in one frame (dropped together) all open in the next, with no input between.
TEST_F(LogMainViewTest, FilesAskedForInOneFrameOpenTogether) {
    frame();
    for (const char* name : {"a.log", "b.log", "c.log"})
        app_ctx_.publish(app::AppMsg::OpenFile{(dir_ / name).string()});
    frame();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.log", "b.log", "c.log"}));
}

TEST_F(LogMainViewTest, TheFileDialogOpensATabUnlessCancelled) {
    frame();
    // The counter shows subscription ids handed out even when the picker returns nothing.
    const uint64_t before = app_ctx_.subscription_counter;
    app_ctx_.publish(app::AppMsg::Open{});
    frame();
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(app_ctx_.subscription_counter, before + 2);  // the dropped tab used up its ids

    picked_ = dir_ / "c.log";
    app_ctx_.publish(app::AppMsg::Open{});
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"c.log"});
}

TEST_F(LogMainViewTest, ClosingTheActiveTabLeavesAnotherActive) {
    view_->close_active_log(app_ctx_);  // nothing open: nothing happens
    open("a.log");
    open("b.log");
    const size_t subscribers = app_ctx_.subscribers.size();
    view_->close_active_log(app_ctx_);
    frame();
    EXPECT_EQ(titles(), std::vector<std::string>{"a.log"});
    EXPECT_EQ(active_title(), "a.log");
    // Closing a tab also removes that tab's subscriber.
    EXPECT_EQ(app_ctx_.subscribers.size(), subscribers - 1);
    view_->close_active_log(app_ctx_);
    frame();
    frame();
    // Two frames are needed after closing the last tab before the store is empty.
    EXPECT_TRUE(view_->tree.core.store.empty());
    open("c.log");
    EXPECT_EQ(titles(), std::vector<std::string>{"c.log"});
}

TEST_F(LogMainViewTest, ClosingTheActiveTabActivatesItsNeighbour) {
    for (const char* name : {"a.log", "b.log", "c.log"}) open(name);
    std::ofstream(dir_ / "d.log") << "one line\n";
    open("d.log");
    auto s = spots();
    // b is in the middle, so closing it shows which neighbour is chosen.
    click(s[1].tab);  // b, between a and c
    ASSERT_EQ(active_title(), "b.log");
    struct Step {
        std::vector<std::string> titles;
        const char* active;
    };
    const Step steps[] = {
        {{"a.log", "c.log", "d.log"}, "c.log"},  // the right neighbour
        {{"a.log", "d.log"}, "d.log"},
        {{"a.log"}, "a.log"},                     // no right one: the left
    };
    for (const auto& step : steps) {
        view_->close_active_log(app_ctx_);
        frame();
        EXPECT_EQ(titles(), step.titles);
        EXPECT_EQ(active_title(), step.active);
    }

    open("b.log");
    open("c.log");
    s = spots();
    click(s[1].tab);
    // The first click makes b active, so the second closes the active tab through its own button,
    // and its right neighbour c takes over.
    click(s[1].close);  // the active tab's own close button
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.log", "c.log"}));
    EXPECT_EQ(active_title(), "c.log");
}

TEST_F(LogMainViewTest, TabsActivateOnClickAndCloseWithTheirButton) {
    open("a.log");
    open("b.log");
    open("c.log");
    auto s = spots();
    click(s[0].tab);
    EXPECT_EQ(active_title(), "a.log");

    // Closing an inactive tab leaves the active one as it was.
    click(s[1].close);  // an inactive tab's close button
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.log", "c.log"}));
    EXPECT_EQ(active_title(), "a.log");
}

TEST_F(LogMainViewTest, ContextMenuClosesOthersOrAll) {
    open("a.log");
    open("b.log");
    open("c.log");
    auto s = spots();
    // Button 1 is a right click, which opens the tab's context menu.
    click(s[0].tab, 1);
    choose_menu_entry(1);  // "Close others" on the inactive tab a
    EXPECT_EQ(titles(), std::vector<std::string>{"a.log"});
    EXPECT_EQ(active_title(), "a.log");

    open("b.log");
    s = spots();
    click(s[1].tab, 1);
    choose_menu_entry(0);  // "Close all"
    EXPECT_TRUE(view_->tree.core.store.empty());
    open("c.log");
    EXPECT_EQ(titles(), std::vector<std::string>{"c.log"});
}

TEST_F(LogMainViewTest, APodTabIsTitledByItsPodsAndListsThemOnHover) {
    // KUBECONFIG points at a file that does not exist while the pod tab is created, and it is
    // restored after the frame.
    setenv("KUBECONFIG", (dir_ / "missing-kubeconfig").c_str(), 1);
    app::LoadPodsData data;
    data.kube_context = "kind";
    for (const char* name : {"api-server-7b9c-9xk2p", "redis-0"}) {
        PodData p;
        p.name = name;
        p.namespace_ = "shop";
        p.containers = {"main"};
        data.pods.push_back(p);
    }
    app_ctx_.publish(app::AppMsg::LoadSelectedPods{data});
    frame();
    unsetenv("KUBECONFIG");
    ASSERT_EQ(titles(), std::vector<std::string>{"api-server (9xk2p) / redis-0"});
    LogPane* pane = view_->tree.pane(view_->tree.core.active_path().back());
    ASSERT_TRUE(pane->view->details(h_.ctx));
    // The details give the context, then the namespace, then each pod with a prefix character
    // followed by its containers with another.
    EXPECT_EQ(pane->view->details(h_.ctx)->text(),
              "kind\nshop\n\u2630 api-server-7b9c-9xk2p\n\u26ED main\n\u2630 redis-0\n\u26ED main");
}

}  // namespace
}  // namespace trelvan::shell
