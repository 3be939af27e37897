#include "shell/menu_bar.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/color_util.hpp"
#include "support/shell_fixture.hpp"
#include "support/text_probe.hpp"

namespace trelvan::shell {
namespace {

using namespace std::chrono_literals;
using test::ShellFixture;

class MenuBarTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        publish("1.3.4");
        p_ = create();
        ASSERT_TRUE(p_);
        settle(*p_);
    }
    // Opens a menu of the bar by its title.
    void open_menu(const char* title) { ASSERT_TRUE(click_text(*p_, title)) << title; }
    bool menu_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }

    std::unique_ptr<Pelmo> p_;
};

TEST_F(MenuBarTest, FileMenuShowsItsShortcutsAndActs) {
    open_menu("File");
    for (const char* t : {"Open file", "Ctrl+O", "Close active tab", "Ctrl+W", "Exit"}) EXPECT_TRUE(drawn(t)) << t;
    ASSERT_TRUE(click_text(*p_, "Open file"));
    EXPECT_EQ(picks_, 1) << "the tab area asked for a file";
    EXPECT_FALSE(menu_open());

    // A tab to close.
    const std::string log = (dir_ / "a.log").string();
    { std::ofstream(log) << "one line\n"; }
    p_->app_ctx.publish(app::AppMsg::OpenFile{log});
    frames(*p_, 3);
    ASSERT_FALSE(p_->log_main_view->tree.panes.empty());
    open_menu("File");
    ASSERT_TRUE(click_text(*p_, "Close active tab"));
    EXPECT_TRUE(p_->log_main_view->tree.panes.empty());
    EXPECT_FALSE(menu_open());

    open_menu("File");
    ASSERT_TRUE(click_text(*p_, "Exit"));
    EXPECT_TRUE(h_.ctx.close_requested());
}

TEST_F(MenuBarTest, ExitClosesTheWindowWithoutFurtherInput) {
    ASSERT_TRUE(quick_click(*p_, "File"));
    ASSERT_TRUE(drawn("Exit")) << screen();
    ASSERT_TRUE(quick_click(*p_, "Exit"));
    EXPECT_TRUE(h_.ctx.close_requested());
}

TEST_F(MenuBarTest, SidebarEntryOnlyWithAKubeconfig) {
    open_menu("View");
    EXPECT_FALSE(drawn("Sidebar"));
    EXPECT_FALSE(drawn("Ctrl+1"));
    h_.press(kit::key::Escape);
    frames(*p_, 2);

    p_->has_kubeconfig = true;
    open_menu("View");
    EXPECT_TRUE(drawn("Sidebar"));
    // The entry is clicked on its shortcut: the sidebar now shown names the test's folder, "Sidebar" in it.
    ASSERT_TRUE(click_text(*p_, "Ctrl+1"));
    EXPECT_FALSE(p_->show_sidebar);
    EXPECT_FALSE(menu_open());
}

TEST_F(MenuBarTest, ZoomEntriesLeaveTheMenuOpen) {
    open_menu("View");
    EXPECT_TRUE(drawn("Ctrl+Plus"));
    EXPECT_TRUE(drawn("Ctrl+Minus"));
    const float start = h_.ctx.zoom_factor();
    ASSERT_TRUE(click_text(*p_, "Zoom in"));
    EXPECT_TRUE(menu_open());
    ASSERT_TRUE(click_text(*p_, "Zoom in"));
    EXPECT_TRUE(menu_open());
    EXPECT_FLOAT_EQ(h_.ctx.zoom_factor(), start + 0.2f);
    ASSERT_TRUE(click_text(*p_, "Zoom out"));
    EXPECT_TRUE(menu_open());
    EXPECT_FLOAT_EQ(h_.ctx.zoom_factor(), start + 0.1f);
}

TEST_F(MenuBarTest, ThemeEntriesSetTheSettingsAndThePreferenceEvenWhenAlreadyChosen) {
    const struct {
        TrelvanTheme stored;
        kit::Theme shown;
        const char* entry;
        TrelvanTheme expected;
        kit::Theme expected_shown;
    } cases[] = {
        {TrelvanTheme::Light, kit::Theme::Light, "Dark", TrelvanTheme::Dark, kit::Theme::Dark},
        // Dark while dark: the preference is set again and the menu closes.
        {TrelvanTheme::Dark, kit::Theme::Light, "Dark", TrelvanTheme::Dark, kit::Theme::Dark},
        {TrelvanTheme::Dark, kit::Theme::Dark, "Light", TrelvanTheme::Light, kit::Theme::Light},
    };
    for (const auto& c : cases) {
        p_->app_ctx.config->borrow_mut()->theme = c.stored;
        h_.ctx.set_theme(c.shown);
        open_menu("View");
        ASSERT_TRUE(click_text(*p_, "Theme"));
        frames(*p_, 2);
        ASSERT_TRUE(click_text(*p_, c.entry)) << c.entry;
        EXPECT_EQ(p_->app_ctx.config->borrow()->theme, c.expected) << c.entry;
        EXPECT_EQ(h_.ctx.theme(), c.expected_shown) << c.entry;
        EXPECT_FALSE(menu_open()) << c.entry;
    }
}

TEST_F(MenuBarTest, AboutTwiceStartsOneCheck) {
    const int at_start = version_requests();
    EXPECT_EQ(at_start, 1) << "the start-up check";
    for (int i = 0; i < 2; ++i) {
        open_menu("Help");
        ASSERT_TRUE(click_text(*p_, "About"));
        ASSERT_TRUE(p_->log_main_view->about_view.version);
        ASSERT_TRUE(p_->log_main_view->about_view.version->wait_for(20s));
        frames(*p_, 2);
        EXPECT_TRUE(p_->log_main_view->about_view.is_open);
    }
    EXPECT_EQ(version_requests(), at_start + 1);
    EXPECT_TRUE(drawn("Version: 1.3.4"));
    EXPECT_TRUE(drawn("Trelvan is up to date"));
    EXPECT_FALSE(drawn("Download version"));
}

// Escape closes the open menu, then the Settings window, as a desktop toolkit's menus and dialogs do.
TEST_F(MenuBarTest, EscapeClosesTheOpenMenuThenTheSettingsWindow) {
    open_menu("Help");
    ASSERT_TRUE(menu_open());
    h_.press(kit::key::Escape);
    frames(*p_, 2);
    EXPECT_FALSE(menu_open());

    open_menu("Help");
    ASSERT_TRUE(click_text(*p_, "Settings"));
    ASSERT_TRUE(p_->log_main_view->settings_view.is_open);
    h_.press(kit::key::Escape);
    frames(*p_, 2);
    EXPECT_FALSE(p_->log_main_view->settings_view.is_open);
}

// At any zoom in a small main window, About, Settings and the update window stay wholly inside it, title bar and
// buttons included; opened at a large zoom they start inside too.
class WindowsInsideTest : public ShellFixture {};

TEST_F(WindowsInsideTest, EveryWindowStaysInsideTheMainWindowAtEveryZoom) {
    publish("9.9.9");
    h_.set_screen_size(ImVec2(1024, 600));
    auto p = create();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->update_notifier && p->update_notifier->version.wait_for(20s));
    frames(*p, 3);
    auto open_both = [&] {
        p->log_main_view->about_view.open(h_.ctx, p->app_ctx.kube_svc);
        p->log_main_view->settings_view.open(h_.ctx);
        frames(*p, 4);
    };
    auto check = [&](float zoom) {
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        for (const char* name : {"About", "Settings", "New version available"}) {
            ImGuiWindow* w = h_.window(name);
            ASSERT_TRUE(w && w->Active) << name << " at zoom " << zoom;
            EXPECT_GE(w->Pos.x, 0.0f) << name << " at zoom " << zoom;
            EXPECT_GE(w->Pos.y, 0.0f) << name << " at zoom " << zoom;
            EXPECT_LE(w->Pos.x + w->Size.x, screen.x + 0.5f) << name << " at zoom " << zoom;
            EXPECT_LE(w->Pos.y + w->Size.y, screen.y + 0.5f) << name << " at zoom " << zoom;
        }
    };
    open_both();
    check(1.0f);
    for (float zoom : {2.0f, 3.0f}) {
        h_.ctx.set_zoom_factor(zoom);
        frames(*p, 6);
        check(zoom);
    }
    p->log_main_view->about_view.is_open = false;
    p->log_main_view->settings_view.is_open = false;
    frames(*p, 2);
    open_both();
    check(3.0f);
}

class AboutLinkTest : public ShellFixture {};

TEST_F(AboutLinkTest, AnyOtherPublishedVersionShowsTheDownloadLink) {
    for (const char* published : {"1.3.5", "1.3.3"}) {
        publish(published);
        auto p = create();
        ASSERT_TRUE(p);
        // The About window only: the update window would show the same link.
        p->update_notifier->is_open = false;
        frames(*p, 3);
        ASSERT_TRUE(click_text(*p, "Help"));
        ASSERT_TRUE(click_text(*p, "About"));
        ASSERT_TRUE(p->log_main_view->about_view.version->wait_for(20s));
        frames(*p, 2);
        const std::string link = std::string("Download version: ") + published;
        EXPECT_FALSE(drawn("is up to date")) << published;
        opened_.clear();
        ASSERT_TRUE(click_text(*p, link)) << published;
        EXPECT_EQ(opened_, std::vector<std::string>{server_.url() + "/download/"});
    }
}

TEST_F(AboutLinkTest, AFailedCheckShowsNeitherTextNorLink) {
    server_.set({{"version", {{"body", "<html>oops</html>"}, {"status", 500}}}});
    auto p = create();
    ASSERT_TRUE(p);
    frames(*p, 3);
    ASSERT_TRUE(click_text(*p, "Help"));
    ASSERT_TRUE(click_text(*p, "About"));
    ASSERT_TRUE(p->log_main_view->about_view.version->wait_for(20s));
    frames(*p, 2);
    EXPECT_TRUE(drawn("Version: 1.3.4"));
    EXPECT_FALSE(drawn("up to date"));
    EXPECT_FALSE(drawn("Download version"));
    EXPECT_FALSE(drawn("New version available"));
}

class SettingsWindowTest : public MenuBarTest {
protected:
    void open_settings() {
        open_menu("Help");
        ASSERT_TRUE(click_text(*p_, "Settings"));
        ASSERT_TRUE(p_->log_main_view->settings_view.is_open);
    }
    // Clicks into the address field (right of its label) and types.
    void type_address(const std::string& text) {
        const auto label = testing::text_position("Proxy URL");
        ASSERT_TRUE(label);
        click_at(*p_, ImVec2(label->x + 150, label->y));
        h_.press(kit::key::A, kit::kCtrl);
        frame(*p_);
        h_.press(kit::key::Delete);
        frame(*p_);
        h_.type_text(text);
        frames(*p_, 2);
    }
    SettingsView& view() { return p_->log_main_view->settings_view; }
    std::optional<ProxyConfig> stored() { return p_->app_ctx.config->borrow()->proxy_config; }
};

TEST_F(SettingsWindowTest, TheWindowsCloseButtonKeepsTypedTextAndCloseRestoresTheStoredOne) {
    p_->app_ctx.config->borrow_mut()->proxy_config = ProxyConfig{true, "http://stored:3128"};
    view() = SettingsView(p_->app_ctx.config);
    open_settings();
    for (const char* t : {"Proxy configuration", "Proxy URL", "Use proxy", "Close", "Save"})
        EXPECT_TRUE(drawn(t)) << t;
    type_address("http://typed:8080");
    EXPECT_EQ(view().proxy_url, "http://typed:8080");

    // The title bar's close button only hides the window.
    ImGuiWindow* w = h_.window("Settings");
    ASSERT_TRUE(w);
    const ImRect title = w->TitleBarRect();
    const float size = ImGui::GetFontSize();
    click_at(*p_, ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f, title.GetCenter().y));
    EXPECT_FALSE(view().is_open);
    open_settings();
    EXPECT_EQ(view().proxy_url, "http://typed:8080");
    EXPECT_TRUE(drawn("http://typed:8080"));

    ASSERT_TRUE(click_text(*p_, "Close"));
    EXPECT_FALSE(view().is_open);
    EXPECT_EQ(view().proxy_url, "http://stored:3128");
    EXPECT_TRUE(view().use_proxy);
    EXPECT_EQ(stored(), (ProxyConfig{true, "http://stored:3128"}));
}

TEST_F(SettingsWindowTest, TheAddressFieldAndTheCheckBoxStandApartFromTheWindowInBothThemes) {
    open_settings();
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light}) {
        h_.ctx.set_theme(theme);
        frames(*p_, 2);
        const Color32 window = h_.ctx.style().visuals.window_fill;
        ImGuiWindow* w = h_.window("Settings");
        ASSERT_TRUE(w);
        // Shapes, not the texts (the field's hint among them).
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), hint = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        for (const char* label : {"Proxy URL", "Use proxy"}) {
            const auto at = testing::text_position(label);
            ASSERT_TRUE(at) << label;
            // The strongest contrast with the window's fill of a shape drawn right of the label, in its row.
            float best = 1.0f;
            for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
                if ((v.col | IM_COL32_A_MASK) == (text | IM_COL32_A_MASK) ||
                    (v.col | IM_COL32_A_MASK) == (hint | IM_COL32_A_MASK))
                    continue;
                if (std::abs(v.pos.y - at->y) > 12.0f || v.pos.x < at->x + 40.0f) continue;
                const Color32 c{uint8_t(v.col), uint8_t(v.col >> 8), uint8_t(v.col >> 16), 255};
                best = std::max(best, app::color_util::contrast(c, window));
            }
            EXPECT_GE(best, 1.5f) << label << (theme == kit::Theme::Dark ? " dark" : " light");
        }
    }
}

TEST_F(SettingsWindowTest, SaveWithUseProxyOffStoresTheAddressAndSaysSo) {
    open_settings();
    EXPECT_TRUE(drawn("http://<server>:<port>")) << "the hint of an empty field";
    type_address("http://squid.corp:3128");
    ASSERT_TRUE(click_text(*p_, "Save"));
    EXPECT_FALSE(view().is_open);
    EXPECT_EQ(stored(), (ProxyConfig{false, "http://squid.corp:3128"}));
    ASSERT_FALSE(p_->app_ctx.toasts.items().empty());
    const kit::Toast& toast = p_->app_ctx.toasts.items().back();
    EXPECT_EQ(toast.text, "Settings saved");
    EXPECT_EQ(toast.kind, kit::ToastKind::Success);
    EXPECT_NE(storage::Storage::open(dir_)->get(config::kStorageKey).value_or("").find("squid.corp:3128"),
              std::string::npos)
        << "on disk at once, not at the save cycle's end";
    // The requests started from now on take it.
    EXPECT_EQ(p_->app_ctx.proxy_settings()->proxy_url, "http://squid.corp:3128");
}

// A data folder that cannot be written: the save's reason shows, and no toast claims the settings were saved.
TEST_F(SettingsWindowTest, SaveThatCannotBeWrittenSaysWhyInsteadOfSaved) {
    std::filesystem::remove(dir_ / "app.ron");
    std::filesystem::create_directories(dir_ / "app.ron");
    open_settings();
    type_address("http://squid.corp:3128");
    ASSERT_TRUE(click_text(*p_, "Save"));
    frames(*p_, 2);
    std::vector<std::string> texts;
    for (const kit::Toast& t : p_->app_ctx.toasts.items()) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Failed to write " + (dir_ / "app.ron").string() + ": Is a directory"}));
    EXPECT_FALSE(drawn("Settings saved"));
}

}  // namespace
}  // namespace trelvan::shell
