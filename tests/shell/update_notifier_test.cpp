/*
 * Tests the update notice window against a local server. `publish` and `server_.set` decide what
 * the version check receives, and `drawn` and `screen` read the rendered frame. `start` creates
 * the application and lets it settle. `restart` ends a run and begins the next one on the same
 * stored settings, so a test can check what "Skip this version" and "Remind me later" leave
 * behind. The last two tests delay the answer to show that the check runs off the frame thread and
 * that the window appears once the answer arrives.
 */
#include "shell/update_notifier.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "core/settings/config.hpp"
#include "support/shell_fixture.hpp"

namespace trelvan::shell {
namespace {

using test::ShellFixture;

class UpdateNotifierTest : public ShellFixture {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; a failed create still returns the null pointer to the caller.
    std::unique_ptr<Pelmo> start() {
        auto p = create();
        EXPECT_TRUE(p);
        if (p) settle(*p);
        return p;
    }
    // The next run: the settings as the last one saved them.
    std::unique_ptr<Pelmo> restart(std::unique_ptr<Pelmo> p) {
        // Settings are saved into the store while the application still exists, then flushed and
        // waited on, so the reopened storage reads them from `dir_`; reopening earlier could load
        // the previous run's values.
        p->save(*store_);
        p.reset();
        store_->flush();
        store_->wait_for_writes();
        store_ = storage::Storage::open(dir_);
        return start();
    }
    bool window_shown() { return drawn("New version available"); }
};

TEST_F(UpdateNotifierTest, APublishedOtherVersionShowsTheWindowWithItsMessage) {
    publish("1.3.5", "Faster search");
    auto p = start();
    ASSERT_TRUE(window_shown()) << screen();
    for (const char* t : {"Faster search", "Download version: 1.3.5", "(Your current version is: 1.3.4)",
                          "Remind me later", "Skip this version"})
        EXPECT_TRUE(drawn(t)) << t << " in:\n" << screen();
    ASSERT_TRUE(click_text(*p, "Download version: 1.3.5"));
    // The download link goes to the test server's /download/ page through `opened_` rather than a
    // real browser.
    EXPECT_EQ(opened_, std::vector<std::string>{server_.url() + "/download/"});
    EXPECT_TRUE(window_shown()) << "the link leaves the window open";
}

TEST_F(UpdateNotifierTest, WithoutMsgOnlyTheLinkTheVersionAndTheButtons) {
    publish("1.3.5");
    auto p = start();
    // The window's own texts, title first, line by line.
    EXPECT_TRUE(drawn("\nNew version available\nDownload version: 1.3.5\n(Your current version is: 1.3.4)\n"
                      "Remind me later Skip this version\n"))
        << screen();
}

// Covers our own version, a version already in the skip set, a page that is not settings text, and
// settings without a `current` entry; each case is served with status 404.
TEST_F(UpdateNotifierTest, NoWindowForOurOwnVersionASkippedOneOrAFailedCheck) {
    const struct {
        const char* body;
        std::optional<std::unordered_set<std::string>> skipped;
    } cases[] = {
        {"current = \"1.3.4\"\n", std::nullopt},
        {"current = \"1.3.5\"\n", std::unordered_set<std::string>{"1.3.5"}},
        {"<html>Not found</html>", std::nullopt},
        {"msg = \"no version\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        server_.set({{"version", {{"body", c.body}, {"status", 404}}}});
        auto p = create();
        ASSERT_TRUE(p);
        // The skip set is written before `settle` so the first check already sees it.
        p->app_ctx.config->borrow_mut()->suppress_version_check = c.skipped;
        settle(*p);
        EXPECT_FALSE(window_shown()) << c.body << screen();
    }
}

TEST_F(UpdateNotifierTest, SkipThisVersionCreatesTheSetAndKeepsTheWindowAwayNextTime) {
    publish("1.3.5");
    auto p = start();
    // The set starts out absent; the skip click creates it holding just the shown version.
    ASSERT_FALSE(p->app_ctx.config->borrow()->suppress_version_check);
    ASSERT_TRUE(click_text(*p, "Skip this version"));
    EXPECT_FALSE(p->update_notifier->is_open);
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(p->app_ctx.config->borrow()->suppress_version_check, (std::unordered_set<std::string>{"1.3.5"}));

    p = restart(std::move(p));
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(p->app_ctx.config->borrow()->suppress_version_check, (std::unordered_set<std::string>{"1.3.5"}));
    // A later published version shows it again.
    publish("1.3.6");
    p = restart(std::move(p));
    EXPECT_TRUE(window_shown());
}

TEST_F(UpdateNotifierTest, RemindMeLaterHidesItForThisRunOnly) {
    publish("1.3.5");
    auto p = start();
    ASSERT_TRUE(click_text(*p, "Remind me later"));
    EXPECT_FALSE(p->update_notifier->is_open);
    // Two further frames show the closed window stays closed and is not reopened by the finished
    // check.
    frames(*p, 2);
    EXPECT_FALSE(window_shown());
    // Nothing is written to the settings, which is why the next run shows the window again.
    EXPECT_FALSE(p->app_ctx.config->borrow()->suppress_version_check);

    p = restart(std::move(p));
    EXPECT_TRUE(window_shown());
}

TEST_F(UpdateNotifierTest, TheFirstFrameDoesNotWaitForTheCheck) {
    // The answer takes 3 s, so two frames finishing within 2.5 s prove they did not wait for it.
    server_.set({{"version", {{"body", "current = \"1.3.5\"\n"}, {"delay_s", 3}}}});
    const auto start = std::chrono::steady_clock::now();
    auto p = create();
    ASSERT_TRUE(p);
    frames(*p, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_FALSE(p->update_notifier->version.ready());
    EXPECT_FALSE(window_shown());
}

TEST_F(UpdateNotifierTest, ALateAnswerShowsTheWindowWithoutInput) {
    server_.set({{"version", {{"body", "current = \"1.3.5\"\n"}, {"delay_s", 1}}}});
    auto p = create();
    ASSERT_TRUE(p);
    input_frames(*p);
    // With the answer still a second away, the window has nothing to wake it.
    EXPECT_EQ(idle(*p), 0) << "the window is still before the answer";
    ASSERT_TRUE(p->update_notifier->version.wait_for(std::chrono::seconds(20)));
    // The answer wakes the window from the answering thread, right after the promise holds it.
    for (int i = 0; i < 200 && idle(*p) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Polls up to 200 times, 5 ms apart, until the wake-up is seen, then runs one more idle pass
    // so the window is drawn.
    idle(*p);
    EXPECT_TRUE(window_shown()) << screen();
}

}  // namespace
}  // namespace trelvan::shell
