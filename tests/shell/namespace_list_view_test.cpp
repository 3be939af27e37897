#include "shell/namespace_list_view.hpp"

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"
#include "support/log_capture.hpp"
#include "support/test_api_server.hpp"
#include "support/text_probe.hpp"
#include "support/wait.hpp"

namespace trelvan::shell {
namespace {

using app::AppMsg;
using testing::wait_until;

// A kubeconfig whose contexts a and b reach the same server with tokens of their own.
std::string two_contexts(const test::TestApiServer& server, bool b_first = false) {
    std::string y = "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n    server: " + server.url() +
                    "\n    certificate-authority: " + server.ca_path() + "\n";
    y += "users:\n- name: ua\n  user: {token: token-a}\n- name: ub\n  user: {token: token-b}\n";
    const std::string a = "- name: a\n  context: {cluster: c, user: ua}\n";
    const std::string b = "- name: b\n  context: {cluster: c, user: ub}\n";
    return y + "contexts:\n" + (b_first ? b + a : a + b);
}

class NamespaceListViewTest : public ::testing::Test {
protected:
    NamespaceListViewTest()
        : server_({{"tokens", {"token-a", "token-b"}}, {"namespaces", {"default", "kube-system", "monitoring"}}}),
          app_ctx_(KubeSvc(2), std::make_shared<app::ConfigCell>(AppConfig{})),
          view_(std::make_unique<NamespaceListView>(app_ctx_)),
          observer_(app_ctx_.subscribe_updates()) {}

    void use_kubeconfig(const std::string& text) {
        kubeconfig_.emplace("KUBECONFIG", server_.write_file("kubeconfig", text));
    }

    // The view alone in a 400 x 400 window.
    void draw(kit::Context& ctx) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        view_->show(ctx, app_ctx_);
        ImGui::End();
    }
    void frame() {
        h_.frame([&](kit::Context& ctx) { draw(ctx); });
    }
    // Frames until the namespace request has finished and its result has been drawn.
    void settle() {
        ASSERT_TRUE(wait_until([&] {
            frame();
            return view_->current_context && (!view_->namespaces || view_->namespaces->ready());
        }));
        frame();
    }
    const std::vector<NamespaceData>* loaded() {
        if (!view_->namespaces || !view_->namespaces->peek()) return nullptr;
        const auto& r = *view_->namespaces->peek();
        return r ? &*r : nullptr;
    }
    std::vector<AppMsg> observed() {
        std::vector<AppMsg> out;
        while (auto m = observer_.poll()) out.push_back(std::move(*m));
        return out;
    }
    std::vector<std::string> namespace_requests_by() {
        std::vector<std::string> who;
        for (const auto& r : server_.requests())
            if (r["path"] == "/api/v1/namespaces") who.push_back(r["who"]);
        return who;
    }
    std::vector<std::string> selected() {
        std::vector<std::string> out;
        if (!app_ctx_.selected_namespaces) return {"<absent>"};
        for (const auto& ns : *app_ctx_.selected_namespaces) out.push_back(ns.name);
        return out;
    }

    // The vertical centres of the enabled widgets met from top to bottom at x (at 10: the picker, the Refresh
    // button, then one check box per shown row), found by hovering the pointer over the view.
    std::vector<float> widgets_down_the_side(float from = 0, float to = 400, float x = 10) {
        std::vector<float> centres;
        ImGuiID last = 0;
        float start = 0;
        for (float y = from; y < to; y += 2) {
            h_.mouse_move(x, y);
            frame();
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            const ImGuiID id = g.HoveredIdDisabled ? 0 : g.HoveredId;
            if (id != last) {
                if (last) centres.push_back((start + y - 2) / 2);
                last = id;
                start = y;
            }
        }
        if (last) centres.push_back((start + to - 2) / 2);
        h_.mouse_move(-100, -100);
        frame();
        return centres;
    }
    void click(float x, float y) {
        h_.click(x, y, [&](kit::Context& ctx) { draw(ctx); });
        h_.mouse_move(-100, -100);
        frame();
    }

    test::TestApiServer server_;
    test::ScopedEnv https_proxy_{"HTTPS_PROXY", std::nullopt};
    test::ScopedEnv https_proxy_lower_{"https_proxy", std::nullopt};
    std::optional<test::ScopedEnv> kubeconfig_;
    testing::ImGuiHarness h_{400, 400};
    app::AppCtx app_ctx_;
    std::unique_ptr<NamespaceListView> view_;
    app::Subscription observer_;
};

TEST_F(NamespaceListViewTest, FirstFramesChooseTheSavedOrFirstContextAndLoadItsNamespaces) {
    const struct {
        std::optional<std::string> saved;
        bool b_first;
        const char* chosen;
        const char* token;
    } cases[] = {
        {std::nullopt, false, "a", "token-a"},
        {std::nullopt, true, "b", "token-b"},
        {"b", false, "b", "token-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen + std::string(c.b_first ? " first in the file" : " saved"));
        server_.clear();
        app_ctx_.kube_ctx.reset();
        app_ctx_.config->borrow_mut()->context = c.saved;
        view_ = std::make_unique<NamespaceListView>(app_ctx_);
        use_kubeconfig(two_contexts(server_, c.b_first));
        settle();
        EXPECT_EQ(view_->current_context, c.chosen);
        EXPECT_EQ(app_ctx_.kube_ctx, c.chosen);
        EXPECT_EQ(observed(), std::vector<AppMsg>{AppMsg::KubeContextSelected{c.chosen}});
        EXPECT_EQ(app_ctx_.config->borrow()->context, c.saved) << "choosing at start writes no settings";
        EXPECT_EQ(namespace_requests_by(), std::vector<std::string>{c.token});
        ASSERT_TRUE(loaded());
        std::vector<std::string> names;
        for (const auto& ns : *loaded()) names.push_back(ns.name);
        EXPECT_EQ(names, (std::vector<std::string>{"All", "default", "kube-system", "monitoring"}));
    }
}

TEST_F(NamespaceListViewTest, WithoutContextsNothingIsAnnouncedAndTheToolbarStaysDisabled) {
    use_kubeconfig("apiVersion: v1\nkind: Config\n");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(view_->current_context, "");
    EXPECT_FALSE(app_ctx_.kube_ctx);
    EXPECT_TRUE(observed().empty());
    // Only the picker reacts to the pointer: neither the Refresh button nor the filter.
    EXPECT_EQ(widgets_down_the_side().size(), 1u);
    EXPECT_EQ(widgets_down_the_side(0, 400, 200).size(), 1u);
    EXPECT_FALSE(view_->namespaces);
    EXPECT_TRUE(namespace_requests_by().empty());
    EXPECT_TRUE(app_ctx_.toasts.items().empty());
}

TEST_F(NamespaceListViewTest, TheAllEntryExcludesEveryOtherEntry) {
    use_kubeconfig(two_contexts(server_));
    settle();
    observed();
    const std::vector<float> w = widgets_down_the_side();
    ASSERT_EQ(w.size(), 6u) << "picker, Refresh, All, default, kube-system, monitoring";
    const float all = w[2], def = w[3], kube = w[4];

    const struct {
        float row;
        std::vector<std::string> selection;
    } steps[] = {
        {def, {"default"}}, {kube, {"default", "kube-system"}}, {all, {"All"}}, {def, {"default"}}, {def, {"<absent>"}},
    };
    for (const auto& s : steps) {
        click(10, s.row);
        EXPECT_EQ(selected(), s.selection);
        EXPECT_EQ(observed(), std::vector<AppMsg>{AppMsg::NamespacesSelected{}});
        std::vector<std::string> ticked;
        for (const auto& ns : *loaded())
            if (ns.selected) ticked.push_back(ns.name);
        if (ticked.empty()) ticked.push_back("<absent>");
        EXPECT_EQ(ticked, s.selection);
    }
}

TEST_F(NamespaceListViewTest, TheFilterIgnoresCaseHidesAllAndKeepsHiddenTicks) {
    const struct {
        const char* filter;
        bool shown;
    } cases[] = {{"", true}, {"KUBE", true}, {"kube", true}, {"sys", true}, {"x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(namespace_matches({"kube-system", "kube-system", false, false}, c.filter), c.shown);
        EXPECT_EQ(namespace_matches({"All", "", false, true}, c.filter), *c.filter == '\0');
    }

    use_kubeconfig(two_contexts(server_));
    settle();
    const std::vector<float> w = widgets_down_the_side();
    ASSERT_EQ(w.size(), 6u);
    click(10, w[3]);  // default
    view_->filter = "KUBE";
    const std::vector<float> filtered = widgets_down_the_side();
    ASSERT_EQ(filtered.size(), 3u) << "picker, Refresh and kube-system alone";
    click(10, filtered[2]);
    EXPECT_EQ(selected(), (std::vector<std::string>{"default", "kube-system"}));
}

TEST_F(NamespaceListViewTest, PickingAnotherContextClearsTheSelectionAndReloads) {
    use_kubeconfig(two_contexts(server_));
    settle();
    const std::vector<float> w = widgets_down_the_side();
    ASSERT_EQ(w.size(), 6u);
    click(10, w[3]);
    ASSERT_EQ(selected(), std::vector<std::string>{"default"});
    observed();

    click(10, w[0]);  // opens the picker
    const std::vector<float> radios = widgets_down_the_side(w[0] + 8);
    ASSERT_EQ(radios.size(), 2u) << "a and b";
    click(10, radios[0]);
    EXPECT_EQ(view_->current_context, "a") << "picking the chosen context again does nothing";
    EXPECT_TRUE(observed().empty());

    click(10, w[0]);
    click(10, radios[1]);
    EXPECT_EQ(view_->current_context, "b");
    EXPECT_EQ(app_ctx_.kube_ctx, "b");
    EXPECT_FALSE(app_ctx_.selected_namespaces);
    EXPECT_EQ(app_ctx_.config->borrow()->context, "b");
    EXPECT_EQ(observed(), std::vector<AppMsg>{AppMsg::KubeContextSelected{"b"}});
    settle();
    EXPECT_EQ(namespace_requests_by(), (std::vector<std::string>{"token-a", "token-b"}));
    ASSERT_TRUE(loaded());
    for (const auto& ns : *loaded()) EXPECT_FALSE(ns.selected) << ns.name;
    EXPECT_TRUE(observed().empty()) << "a context switch publishes no NamespacesSelected";
}

TEST_F(NamespaceListViewTest, RefreshReloadsWithNothingTickedAndKeepsTheSelection) {
    use_kubeconfig(two_contexts(server_));
    settle();
    const std::vector<float> w = widgets_down_the_side();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_GE(widgets_down_the_side(0, 400, 200).size(), 2u) << "the picker and the filter are enabled";
    click(10, w[4]);
    observed();
    server_.set({{"namespaces", {"default", "kube-system", "prod"}}});
    click(10, w[1]);
    settle();
    EXPECT_EQ(namespace_requests_by().size(), 2u);
    ASSERT_TRUE(loaded());
    ASSERT_EQ(loaded()->size(), 4u);
    EXPECT_EQ(loaded()->back().name, "prod");
    for (const auto& ns : *loaded()) EXPECT_FALSE(ns.selected) << ns.name;
    EXPECT_EQ(selected(), std::vector<std::string>{"kube-system"});
    EXPECT_TRUE(observed().empty());
}

TEST_F(NamespaceListViewTest, WhileTheNamespacesLoadASpinnerKeepsFramesComing) {
    server_.set({{"hang", true}});
    use_kubeconfig(two_contexts(server_));
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(view_->namespaces);
    EXPECT_FALSE(view_->namespaces->ready());
    h_.ctx.repainter().clear_deadline_until(kit::Clock::now() + std::chrono::hours(1));
    frame();
    EXPECT_TRUE(h_.ctx.repainter().deadline()) << "the spinner asks for the next frame";
    server_.set({{"hang", false}});
    settle();
    ASSERT_TRUE(loaded());
    h_.ctx.repainter().clear_deadline_until(kit::Clock::now() + std::chrono::hours(1));
    frame();
    EXPECT_FALSE(h_.ctx.repainter().deadline()) << "once the request has ended no further frames are needed";
}

TEST_F(NamespaceListViewTest, AFailedLoadLogsOnceAndToastsOnce) {
    server_.set({{"forbid_namespaces", true}});
    use_kubeconfig(two_contexts(server_));
    testing::LogCapture logs;
    settle();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(logs.count_lines("Failed to load namespaces: "), 1u) << logs.all();
    ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
    const kit::Toast& t = app_ctx_.toasts.items().front();
    EXPECT_EQ(t.kind, kit::ToastKind::Error);
    EXPECT_EQ(t.text, "Failed to load namespaces");
    EXPECT_FALSE(t.options.closable);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(loaded()->empty());
}

TEST_F(NamespaceListViewTest, AFailedLoadShowsItsReasonInThePaneUntilALoadSucceeds) {
    const std::string good = two_contexts(server_);
    auto with_user = [&](const std::string& user) {
        std::string y = good;
        y.replace(y.find("{token: token-a}"), 16, user);
        return y;
    };
    std::string foreign_ca = good;
    foreign_ca.replace(foreign_ca.find(server_.ca_path()), server_.ca_path().size(), server_.other_ca_path());
    const struct {
        const char* name;
        std::string kubeconfig;
        std::optional<ProxyConfig> proxy;
        std::string reason;
    } cases[] = {
        {"a refused token", with_user("{token: secret-token-x}"), std::nullopt,
         "Unauthorized (Unauthorized, status 401)"},
        {"a foreign CA", foreign_ca, std::nullopt,
         "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: self-signed certificate in "
         "certificate chain"},
        {"a malformed proxy", good, ProxyConfig{true, "http://user:hunter2@[::1"},
         "invalid proxy URL in the settings: Bad IPv6 address"},
        {"a proxy of another scheme", good, ProxyConfig{true, "https://user:hunter2@127.0.0.1:3128"},
         "proxy 'https://user:***@127.0.0.1:3128' is not supported"},
        {"a proxy that is not there", good, ProxyConfig{true, "http://user:hunter2@127.0.0.1:1"},
         "Couldn't connect to server: Failed to connect to 127.0.0.1 port 1 after"},
    };
    std::optional<float> refresh_y;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_->on_close(app_ctx_);
        view_ = std::make_unique<NamespaceListView>(app_ctx_);
        app_ctx_.kube_ctx.reset();
        app_ctx_.toasts.clear();
        app_ctx_.config->borrow_mut()->proxy_config = c.proxy;
        use_kubeconfig(c.kubeconfig);
        testing::LogCapture logs;
        settle();
        for (int i = 0; i < 3; ++i) frame();
        const std::string shown = testing::drawn_text().text;
        EXPECT_TRUE(testing::wrapped_text_drawn("Failed to load namespaces " + c.reason)) << shown;
        for (const char* secret : {"hunter2", "secret-token-x"}) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
            EXPECT_EQ(logs.all().find(secret), std::string::npos) << logs.all();
        }
        // The toast and the log line stay as they were: one each.
        EXPECT_EQ(logs.count_lines("error trelvan::namespace_list_view: Failed to load namespaces: "), 1u)
            << logs.all();
        EXPECT_NE(logs.all().find(c.reason), std::string::npos) << logs.all();
        ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
        EXPECT_EQ(app_ctx_.toasts.items().front().text, "Failed to load namespaces");

        // Once the cause is mended a refresh shows the list, and the reason is gone.
        app_ctx_.config->borrow_mut()->proxy_config.reset();
        use_kubeconfig(good);
        if (!refresh_y) {
            const std::vector<float> widgets = widgets_down_the_side();
            ASSERT_GE(widgets.size(), 2u);
            refresh_y = widgets[1];
        }
        click(10, *refresh_y);
        settle();
        ASSERT_TRUE(loaded());
        EXPECT_EQ(loaded()->size(), 4u);
        EXPECT_FALSE(testing::wrapped_text_drawn("Failed to load")) << testing::drawn_text().text;
    }
}

TEST_F(NamespaceListViewTest, AnUnreadableKubeconfigToastsOnceAndTheSavedContextIsStillChosen) {
    use_kubeconfig("contexts: [unclosed\n");
    app_ctx_.config->borrow_mut()->context = "b";
    frame();
    EXPECT_TRUE(app_ctx_.toasts.items().empty());
    frame();
    ASSERT_EQ(app_ctx_.toasts.items().size(), 1u);
    const kit::Toast& t = app_ctx_.toasts.items().front();
    EXPECT_EQ(t.kind, kit::ToastKind::Error);
    EXPECT_TRUE(t.text.starts_with("Error: ")) << t.text;
    EXPECT_EQ(t.options.duration_s, 10.0f);
    EXPECT_TRUE(t.options.closable);
    EXPECT_FALSE(app_ctx_.kube_ctx);
    frame();
    EXPECT_EQ(app_ctx_.kube_ctx, "b");
    EXPECT_EQ(observed(), std::vector<AppMsg>{AppMsg::KubeContextSelected{"b"}});
    for (int i = 0; i < 3; ++i) frame();
    size_t error_toasts = 0;
    for (const kit::Toast& toast : app_ctx_.toasts.items()) error_toasts += toast.text.starts_with("Error: ");
    EXPECT_EQ(error_toasts, 1u);
}

TEST_F(NamespaceListViewTest, WhatCannotBeReadOfTheKubeconfigStaysWhereThePickerIs) {
    const std::string bad = server_.write_file("bad.yaml", "clusters: [unclosed\n");
    const std::string good = server_.write_file("good.yaml", two_contexts(server_));
    struct Case {
        std::string name, kubeconfig, heading;
        bool picker;
    };
    const Case cases[] = {
        {"one bad file of two", good + ":" + bad, "Part of the kubeconfig cannot be used", true},
        {"only a bad file", bad, "Failed to read the kubeconfig", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        view_ = std::make_unique<NamespaceListView>(app_ctx_);
        kubeconfig_.emplace("KUBECONFIG", c.kubeconfig);
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_TRUE(testing::wrapped_text_drawn(c.heading)) << testing::drawn_text().text;
        EXPECT_TRUE(testing::wrapped_text_drawn("error loading config file \"" + bad + "\": yaml: line"))
            << testing::drawn_text().text;
        EXPECT_EQ(view_->current_context == "a", c.picker);
        EXPECT_EQ(logs.count_lines("error loading config file"), 1u) << logs.all();
        EXPECT_EQ(logs.count_lines("warning trelvan::namespace_list_view: "), 1u) << logs.all();
    }
}

}  // namespace
}  // namespace trelvan::shell
