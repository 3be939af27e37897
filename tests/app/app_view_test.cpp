/*
 * Tests `AppCtx`'s message bus and the debug text of `AppMsg` variants. Subscription ids count up
 * per context, each subscriber receives its own copy of every message in publishing order, and a
 * publish logs and then removes subscriptions that were dropped. The remaining tests check the
 * config-borrow accessor, which holds the shared `ConfigCell` borrowed, and the do-nothing
 * defaults of `AppView`.
 */
#include "app/app_view.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace trelvan::app {
namespace {

using testing::LogCapture;

AppCtx make_ctx() {
    // Each test builds a fresh context with a default config, so subscription counters and
    // subscriber lists start empty.
    return AppCtx(KubeSvc(1), std::make_shared<ConfigCell>(AppConfig{}));
}

TEST(Bus, IdsCountFromOneInSubscriptionOrder) {
    AppCtx ctx = make_ctx();
    std::vector<Subscription> subs;
    for (int i = 0; i < 4; ++i) subs.push_back(ctx.subscribe_updates());
    EXPECT_EQ(subs[0].id, 1u);
    EXPECT_EQ(subs[3].id, 4u) << "the tab area subscribes fourth";
    EXPECT_EQ(ctx.subscription_counter, 4u);
}

TEST(Bus, EverySubscriberGetsItsOwnCopyInPublishingOrder) {
    AppCtx ctx = make_ctx();
    Subscription a = ctx.subscribe_updates();
    Subscription b = ctx.subscribe_updates();
    ctx.publish(AppMsg::KubeContextSelected{"prod"});
    ctx.publish(AppMsg::Quit{});
    for (Subscription* s : {&a, &b}) {
        EXPECT_EQ(s->poll(), AppMsg(AppMsg::KubeContextSelected{"prod"}));
        EXPECT_EQ(s->poll(), AppMsg(AppMsg::Quit{}));
        EXPECT_FALSE(s->poll());
    }
}

TEST(Bus, PublishingWithoutSubscribersLogsNothing) {
    LogCapture logs;
    AppCtx ctx = make_ctx();
    ctx.publish(AppMsg::Open{});
    EXPECT_TRUE(logs.records().empty());
}

// The inner scope drops `gone`, closing its channel. The next publish logs one debug line for the
// failed send, then an info line with the count of removed subscribers.
TEST(Bus, ADroppedSubscriptionIsRemovedByTheNextPublishOnly) {
    LogCapture logs;
    AppCtx ctx = make_ctx();
    Subscription keep = ctx.subscribe_updates();
    { Subscription gone = ctx.subscribe_updates(); }
    ctx.publish(AppMsg::OpenFile{"/var/log/a \"b\".log"});
    auto recs = logs.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].target, "trelvan::app_view");
    EXPECT_EQ(recs[0].level, spdlog::level::debug);
    // The message's debug text escapes the path's inner quotes, so they appear as `\"` inside the
    // quoted payload.
    EXPECT_EQ(recs[0].message,
              "Failed to publish msg 'OpenFile(\"/var/log/a \\\"b\\\".log\")': sending on a closed channel");
    EXPECT_EQ(recs[1].level, spdlog::level::info);
    EXPECT_EQ(recs[1].message, "Removed inactive subscribers: 1");
    EXPECT_EQ(ctx.subscribers.size(), 1u);

    logs.clear();
    // Because the dead subscriber was removed by the previous publish, this publish has nothing to
    // log.
    ctx.publish(AppMsg::Open{});
    EXPECT_TRUE(logs.records().empty());
    EXPECT_TRUE(keep.poll());
}

TEST(Bus, UnsubscribeKeepsWhatIsQueuedAndIgnoresUnknownIds) {
    AppCtx ctx = make_ctx();
    Subscription s = ctx.subscribe_updates();
    ctx.publish(AppMsg::NamespacesSelected{});
    // An unknown id and a repeated unsubscribe are both ignored. Messages queued before
    // unsubscribing stay pollable, but the later `Open` is not delivered.
    ctx.unsubscribe(99);
    ctx.unsubscribe(s.id);
    ctx.unsubscribe(s.id);
    ctx.publish(AppMsg::Open{});
    EXPECT_EQ(s.poll(), AppMsg(AppMsg::NamespacesSelected{}));
    EXPECT_FALSE(s.poll());
    EXPECT_TRUE(ctx.subscribers.empty());
}

TEST(AppMsgDebugText, NamesTheVariantAndItsPayload) {
    PodData pod;
    pod.name = "web-1";
    pod.namespace_ = "shop";
    pod.containers = {"init", "app"};
    pod.state = PodState::Running;
    LoadPodsData load{{pod}, 3600, "kind-dev", true};
    const std::pair<AppMsg, std::string> cases[] = {
        {AppMsg::KubeContextSelected{"a\nb"}, "KubeContextSelected(\"a\\nb\")"},
        {AppMsg::NamespacesSelected{}, "NamespacesSelected"},
        {AppMsg::Quit{}, "Quit"},
        {AppMsg::Open{}, "Open"},
        {AppMsg::OpenFile{"C:\\x"}, "OpenFile(\"C:\\\\x\")"},
        {AppMsg::LoadSelectedPods{load},
         "LoadSelectedPods(LoadPodsData { pods: [" + debug_text(pod) +
             "], since_seconds: 3600, kube_context: \"kind-dev\", load_previous_logs: true })"},
    };
    for (const auto& [msg, text] : cases) EXPECT_EQ(debug_text(msg), text);
    // The variant index pins `Open`'s position in `AppMsg`'s alternatives, so reordering them
    // fails here.
    EXPECT_EQ(AppMsg(AppMsg::Open{}).value.index(), 4u);
}

TEST(AppCtx, ProxyConfigBorrowHoldsTheSettingsCell) {
    AppConfig cfg;
    cfg.proxy_config = ProxyConfig{true, "http://proxy:3128"};
    AppCtx ctx(KubeSvc(1), std::make_shared<ConfigCell>(cfg));
    {
        auto proxy = ctx.proxy_config_ref();
        ASSERT_TRUE(proxy->has_value());
        EXPECT_EQ((*proxy)->proxy_url, "http://proxy:3128");
        EXPECT_TRUE(ctx.config->is_borrowed());
        // A mutable borrow while `proxy` holds a read borrow aborts the process with "already
        // borrowed". The death test checks that message.
        EXPECT_DEATH({ auto w = ctx.config->borrow_mut(); }, "already borrowed");
    }
    // Leaving the scope releases the borrow, so the cell can be written again.
    EXPECT_FALSE(ctx.config->is_borrowed());
    ctx.set_kube_ctx("prod");
    EXPECT_EQ(ctx.kube_ctx, "prod");
}

struct MinimalView : AppView {
    void show(kit::Context&, AppCtx&) override {}
    kit::RichText title() const override { return "view"; }
};

TEST(AppView, DefaultsDoNothing) {
    MinimalView v;
    AppCtx ctx = make_ctx();
    kit::Context ui;
    EXPECT_FALSE(v.details(ui));
    v.on_close(ctx);
    v.update(AppMsg::Quit{});
    EXPECT_EQ(v.title().text, "view");
}

}  // namespace
}  // namespace trelvan::app
