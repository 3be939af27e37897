#include "shell/main.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/settings/storage.hpp"
#include "kit/input.hpp"
#include "shell/namespace_list_view.hpp"
#include "support/imgui_harness.hpp"
#include "support/log_capture.hpp"
#include "support/text_probe.hpp"

namespace trelvan::shell {
namespace {

using app::AppMsg;

class PelmoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("trelvan_pelmo_" + std::to_string(::getpid()) +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        setenv("KUBECONFIG", (dir_ / "missing-kubeconfig").c_str(), 1);
        store_ = storage::Storage::open(dir_);
    }
    void TearDown() override {
        unsetenv("KUBECONFIG");
        // The writer thread may still be renaming its last file into place.
        store_->wait_for_writes();
        std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<Pelmo> create(std::optional<std::string> arg = std::nullopt) {
        kit::CreationContext cc{h_.ctx, store_};
        // A site nobody answers on, so the start-up version check stays off the network.
        return Pelmo::create(cc, std::move(arg), Site{"https://127.0.0.1:1", std::nullopt});
    }
    void frame(Pelmo& p, std::vector<kit::DroppedFile> dropped = {}) {
        h_.begin(std::move(dropped));
        kit::Frame f(store_);
        p.update(h_.ctx, f);
        h_.end();
    }

    // The namespace list of the sidebar's upper pane.
    static NamespaceListView& namespace_list(Pelmo& p) {
        auto& sidebar = p.log_main_view->sidebar_tree;
        const kit::tiles::Container* root = sidebar.core.store.container(*sidebar.core.root);
        return dynamic_cast<NamespaceListView&>(*sidebar.pane(root->children.front())->view);
    }

    std::filesystem::path dir_;
    std::shared_ptr<storage::Storage> store_;
    testing::ImGuiHarness h_;
};

TEST_F(PelmoTest, SubscribesFirstAndQueuesTheCommandLineFile) {
    auto p = create("/var/log/syslog");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->subscription.id, 1u);
    EXPECT_EQ(p->log_main_view->subscription.id, 4u) << "after the namespace list (2) and the pod list (3)";
    // The sidebar: the namespace list above the pod list, in a vertical container.
    auto& sidebar = p->log_main_view->sidebar_tree;
    ASSERT_TRUE(sidebar.core.root);
    const kit::tiles::Container* root = sidebar.core.store.container(*sidebar.core.root);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, kit::tiles::ContainerKind::Vertical);
    ASSERT_EQ(root->children.size(), 2u);
    const struct {
        const char* title;
        float share;
    } panes[] = {{"Context", 0.5f}, {"Pods", 1.0f}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sidebar.pane(root->children[i])->view->title().text, panes[i].title);
        EXPECT_EQ(root->share_of(root->children[i]), panes[i].share);
    }
    EXPECT_TRUE(p->show_sidebar);
    EXPECT_FALSE(p->has_kubeconfig);
    EXPECT_EQ(p->subscription.poll(), AppMsg(AppMsg::OpenFile{"/var/log/syslog"}));
    EXPECT_FALSE(p->subscription.poll());
}

TEST_F(PelmoTest, QuitClosesTheWindow) {
    auto p = create();
    frame(*p);
    EXPECT_FALSE(h_.ctx.close_requested());
    p->app_ctx.publish(AppMsg::Quit{});
    frame(*p);
    EXPECT_TRUE(h_.ctx.close_requested());
}

// A Quit behind other messages of the same frame closes at the next frame, not at some later input.
TEST_F(PelmoTest, QuitBehindOtherMessagesClosesAtTheNextFrame) {
    auto p = create();
    frame(*p);
    p->app_ctx.publish(AppMsg::OpenFile{"/tmp/a.log"});
    p->app_ctx.publish(AppMsg::OpenFile{"/tmp/b.log"});
    p->app_ctx.publish(AppMsg::Quit{});
    frame(*p);
    EXPECT_TRUE(h_.ctx.close_requested());
    EXPECT_FALSE(p->subscription.poll());
}

TEST_F(PelmoTest, DroppedFilesWithUtf8PathsBecomeOpenRequestsInDropOrder) {
    auto p = create();
    app::Subscription tabs = p->app_ctx.subscribe_updates();
    frame(*p, {kit::DroppedFile{"/tmp/a.log"}, kit::DroppedFile{std::string("/tmp/\xff.log")},
               kit::DroppedFile{std::nullopt}, kit::DroppedFile{"/tmp/ü.log"}});
    EXPECT_EQ(tabs.poll(), AppMsg(AppMsg::OpenFile{"/tmp/a.log"}));
    EXPECT_EQ(tabs.poll(), AppMsg(AppMsg::OpenFile{"/tmp/ü.log"}));
    EXPECT_FALSE(tabs.poll());
}

TEST_F(PelmoTest, ShortcutsFlipTheSidebarAndAskForTheFileDialog) {
    auto p = create();
    app::Subscription tabs = p->app_ctx.subscribe_updates();
    h_.press(kit::key::Num1, kit::kCtrl);
    frame(*p);
    EXPECT_FALSE(p->show_sidebar);
    h_.press(kit::key::O, kit::kCtrl);
    frame(*p);
    EXPECT_EQ(tabs.poll(), AppMsg(AppMsg::Open{}));
    h_.press(kit::key::Num1, kit::kCtrl);
    frame(*p);
    EXPECT_TRUE(p->show_sidebar);
}

TEST_F(PelmoTest, WithAKubeconfigTheNavPanelOpensAt400) {
    std::ofstream(dir_ / "kubeconfig") << "apiVersion: v1\nkind: Config\ncurrent-context: dev\n"
                                          "contexts:\n- name: dev\n  context: {cluster: c, user: u}\n"
                                          "clusters:\n- name: c\n  cluster: {server: 'https://127.0.0.1:6443'}\n"
                                          "users:\n- name: u\n  user: {token: t}\n";
    setenv("KUBECONFIG", (dir_ / "kubeconfig").c_str(), 1);
    auto p = create();
    ASSERT_TRUE(p->has_kubeconfig);
    frame(*p);
    frame(*p);
    EXPECT_FLOAT_EQ(h_.ctx.panels().width_of("nav"), 400);
    EXPECT_FLOAT_EQ(h_.ctx.panels().openness_of("nav"), 1);
    EXPECT_EQ(namespace_list(*p).current_context, "dev") << "the sidebar is drawn";
    EXPECT_EQ(p->app_ctx.kube_ctx, "dev");
}

TEST_F(PelmoTest, WithoutAKubeconfigTheSidebarIsNeverDrawn) {
    auto p = create();
    for (int i = 0; i < 3; ++i) frame(*p);
    EXPECT_TRUE(std::holds_alternative<ContextsNotRead>(namespace_list(*p).contexts));
    EXPECT_FALSE(p->app_ctx.kube_ctx);
}

TEST_F(PelmoTest, AKubeconfigThatCannotBeReadGetsTheSidebarWithTheReason) {
    testing::LogCapture logs;
    {
        auto p = create();
        EXPECT_FALSE(p->has_kubeconfig);
        EXPECT_EQ(logs.count_lines("no kubeconfig found (looked for " + (dir_ / "missing-kubeconfig").string() + ")"),
                  1u)
            << logs.all();
    }
    std::ofstream(dir_ / "kubeconfig") << "hello world\n";
    setenv("KUBECONFIG", (dir_ / "kubeconfig").c_str(), 1);
    auto p = create();
    ASSERT_TRUE(p->has_kubeconfig);
    for (int i = 0; i < 3; ++i) frame(*p);
    EXPECT_FLOAT_EQ(h_.ctx.panels().openness_of("nav"), 1);
    EXPECT_TRUE(testing::wrapped_text_drawn("Failed to read the kubeconfig")) << testing::drawn_text().text;
    EXPECT_TRUE(testing::wrapped_text_drawn("error loading config file \"" + (dir_ / "kubeconfig").string() +
                                            "\": not a kubeconfig"))
        << testing::drawn_text().text;
}

TEST_F(PelmoTest, UnreadableSettingsAreToldInAToastThatStaysUntilClosed) {
    std::ofstream(dir_ / "app.ron") << R"~({"config": "(saved_searches:[],theme:\"Dark\")"})~";
    store_ = storage::Storage::open(dir_);
auto p = create();
for (int i = 0; i < 3; ++i) frame(*p);
ASSERT_EQ(p->app_ctx.toasts.items().size(), 1u);
const kit::Toast& t = p->app_ctx.toasts.items().front();
EXPECT_EQ(t.kind, kit::ToastKind::Warning);
EXPECT_FALSE(t.options.duration_s);
EXPECT_TRUE(t.options.closable);
const std::string file = (dir_ / "app.ron").string();
EXPECT_EQ(t.text, "Some settings in " + file +
                      " could not be read (theme: 1:26: expected a TrelvanTheme: one of `Dark`, `Light`). " +
                      "The defaults are in use for theme; the old file is kept as " + file + ".bak.")
    << t.text;
EXPECT_TRUE(p->app_ctx.config->borrow()->saved_searches.empty());
EXPECT_TRUE(testing::wrapped_text_drawn("could not be read")) << testing::drawn_text().text;
}

TEST_F(PelmoTest, ToastsAreDrawnLastOverThePanels) {
    auto p = create();
    p->app_ctx.toasts.error("Failed to load pods");
    frame(*p);
    frame(*p);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    int toast = -1, central = -1, menu = -1;
    for (int i = 0; i < g.Windows.Size; ++i) {
        const std::string name = g.Windows[i]->Name;
        if (name.starts_with("##toast")) toast = i;
        if (name == "##panel_central") central = i;
        if (name == "##panel_menu") menu = i;
    }
    ASSERT_GE(toast, 0);
    EXPECT_GT(toast, central);
    EXPECT_GT(toast, menu);
    EXPECT_GT(g.Windows[central]->Pos.y, 0.0f) << "the central panel starts below the menu panel";
}

TEST_F(PelmoTest, AnIdleFrameAsksForNoFurtherFrames) {
    auto p = create();
    for (int i = 0; i < 3; ++i) frame(*p);  // the layout settles
    h_.ctx.repainter().take_request();
    h_.ctx.repainter().clear_deadline_until(kit::Clock::now() + std::chrono::hours(1));
    frame(*p);
    EXPECT_FALSE(h_.ctx.repainter().take_request());
    EXPECT_FALSE(h_.ctx.repainter().deadline());

    p->app_ctx.toasts.success("Saved").duration(3.5f);
    frame(*p);
    EXPECT_TRUE(h_.ctx.repainter().take_request()) << "a toast fading in needs frames";
}

TEST_F(PelmoTest, SaveStoresTheSettingsUnderConfig) {
    auto p = create();
    p->app_ctx.config->borrow_mut()->theme = TrelvanTheme::Dark;
    p->save(*store_);
    const auto text = store_->get("config");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("theme:Dark"), std::string::npos) << *text;
    EXPECT_FALSE(p->persist_toolkit_memory());
}

TEST(FirstArgument, TakesTheFirstAndIgnoresANonUtf8One) {
    testing::LogCapture logs;
    char prog[] = "trelvan", a[] = "/tmp/x.log", b[] = "/tmp/y.log", bad[] = "/tmp/\xc3\x28.log";
    char* two[] = {prog, a, b};
    EXPECT_EQ(first_argument(3, two), "/tmp/x.log");
    char* none[] = {prog};
    EXPECT_FALSE(first_argument(1, none));
    char* invalid[] = {prog, bad};
    EXPECT_FALSE(first_argument(2, invalid));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, spdlog::level::warn);
}

TEST(Icon, DecodesTo128SquareRgba) {
    auto icon = decode_icon();
    ASSERT_TRUE(icon) << icon.message();
    EXPECT_EQ(icon->width, 128);
    EXPECT_EQ(icon->height, 128);
    EXPECT_EQ(icon->rgba.size(), 128u * 128u * 4u);
    EXPECT_EQ(icon->rgba[3], 0) << "the corners are transparent";
}

}  // namespace
}  // namespace trelvan::shell

namespace trelvan::shell {
namespace {

// Where no window can be made the program says why and fails, rather than exiting quietly with success.
TEST(Startup, WithoutADisplayItSaysWhyAndExitsWithFailure) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("trelvan_nodisplay_" + std::to_string(::getpid()));
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.string() + "' XDG_DATA_HOME='" +
                                home.string() + "' '" TRELVAN_BINARY_DIR "/tests/trelvan_test_site' 2>&1";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = ::pclose(p);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(output.find("Failed to run: Failed to initialise the window system"), std::string::npos) << output;
}

}  // namespace
}  // namespace trelvan::shell
