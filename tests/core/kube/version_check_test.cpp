/*
 * Tests the version check: `version_check::parse` turns a TOML-style version file into a
 * `VersionInfo`, and `KubeSvc::get_version` fetches that file from a test server. The fixture's
 * `check` runs one request and reports three things: the result, how many times the callback ran,
 * and whether the promise was already ready when it ran. The cases cover reply status and charset,
 * failed connections, proxy choice from the environment, a service destroyed mid-request, and the
 * build's own site addresses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/kube/kube_svc.hpp"
#include "core/kube/version_check.hpp"
#include "support/test_api_server.hpp"

using namespace trelvan;
using namespace trelvan::test;
using namespace std::chrono_literals;

namespace {

TEST(VersionFile, ReadsCurrentAndMsgAndRefusesWhatIsNotAVersionFile) {
    // Each case pairs raw text with the expected parse. It must have a string `current`, may have
    // a string `msg`, and may carry extra keys and tables. A wrong type, a duplicate key,
    // `current` as a table, an empty text or an HTML page must all fail.
    const struct {
        const char* text;
        std::optional<VersionInfo> expected;  // nullopt: an error
    } cases[] = {
        {"current = \"1.3.5\"\nmsg = \"Faster search\"\n", VersionInfo{"1.3.5", "Faster search"}},
        {"current = \"1.3.5\"\n", VersionInfo{"1.3.5", std::nullopt}},
        {"current = \"1.3.5\"\nchannel = \"beta\"\n[notes]\nfixed = [\"a\", \"b\"]\n[[mirrors]]\nurl = \"x\"\n",
         VersionInfo{"1.3.5", std::nullopt}},
        {"msg = \"Faster search\"\n", std::nullopt},
        {"current = 135\n", std::nullopt},
        {"current = \"1.3.5\"\nmsg = 3\n", std::nullopt},
        {"[current]\nv = \"1.3.5\"\n", std::nullopt},
        {"current = \"1.3.5\"\ncurrent = \"1.3.6\"\n", std::nullopt},
        {"current = \"1.3.5\"\nmsg = \"a\"\nmsg = \"b\"\n", std::nullopt},
        {"", std::nullopt},
        {"<!DOCTYPE html>\n<html><body><h1>Not Found</h1></body></html>\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const Result<VersionInfo> got = version_check::parse(c.text);
        if (c.expected) {
            ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
            EXPECT_EQ(*got, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(got.ok()) << c.text;
            // A refusal must always carry a reason, not just a failed status.
            EXPECT_FALSE(got.message().empty());
        }
    }
}

class VersionCheckTest : public ::testing::Test {
protected:
    // The check of a KubeSvc pointed at the test server, with the callback counted.
    struct Outcome {
        // Stays at this error if the promise never became ready, so a timeout reads as a failure
        // rather than a default value.
        Result<VersionInfo> result = make_error("no answer");
        int calls = 0;
        bool ready_at_call = false;
    };
    // Holding `m` across `get_version` makes a quick callback block until the returned promise is
    // stored. This means `ready_at_call` truly checks that the result was handed over before the
    // callback ran.
    Outcome check(const Site& site) {
        KubeSvc svc(2);
        svc.set_site(site);
        // These are shared pointers captured by value, so the callback owns its own references to
        // the counters.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto ready_at_call = std::make_shared<std::atomic<bool>>(false);
        auto promise = std::make_shared<Promise<Result<VersionInfo>>>();
        std::mutex m;
        std::unique_lock lock(m);  // the callback waits until the promise is stored below
        *promise = svc.get_version([&m, promise, calls, ready_at_call] {
            std::lock_guard l(m);
            ready_at_call->store(promise->ready());
            ++*calls;
        });
        lock.unlock();
        // Waits at most 20 s. A hang fails here instead of blocking the suite.
        EXPECT_TRUE(promise->wait_for(20s));
        std::this_thread::sleep_for(100ms);  // a second call would come now
        Outcome out;
        // `peek` gives null while nothing is stored, leaving `result` at its default error.
        if (const auto* r = promise->peek()) out.result = *r;
        {
            std::lock_guard l(m);
            out.calls = *calls;
            out.ready_at_call = *ready_at_call;
        }
        return out;
    }
    Site site() const { return Site{server_.url(), server_.ca_path()}; }

    TestApiServer server_;
};

TEST_F(VersionCheckTest, EveryReplysBodyIsReadWhateverItsStatus) {
    const struct {
        int status;
        const char* body;
        const char* content_type;
        const char* encoding;
        std::optional<VersionInfo> expected;
    } cases[] = {
        {200, "current = \"1.3.5\"\nmsg = \"Faster search\"\n", "text/plain", "utf-8",
         VersionInfo{"1.3.5", "Faster search"}},
        {404, "current = \"1.3.5\"\n", "text/plain", "utf-8", VersionInfo{"1.3.5", std::nullopt}},
        {404, "<html><body>Not Found</body></html>", "text/html", "utf-8", std::nullopt},
        {200, "", "text/plain", "utf-8", std::nullopt},
        {500, "msg = \"down\"\n", "text/plain", "utf-8", std::nullopt},
        // Decoded by the charset the reply declares.
        {200, "current = \"1.3.5\"\nmsg = \"Caf\u00e9\"\n", "text/plain; charset=ISO-8859-1", "latin-1",
         VersionInfo{"1.3.5", "Caf\u00e9"}},
    };
    for (const auto& c : cases) {
        // Each case reconfigures the same "version" route before a fresh `check`.
        server_.set({{"version", {{"status", c.status}, {"body", c.body}, {"content_type", c.content_type},
                                  {"encoding", c.encoding}}}});
        const Outcome out = check(site());
        if (c.expected) {
            ASSERT_TRUE(out.result.ok()) << c.body << ": " << out.result.message();
            EXPECT_EQ(*out.result, *c.expected);
        } else {
            EXPECT_FALSE(out.result.ok()) << c.body;
        }
        // A document the reader refuses still ends with the callback, once, after the hand-over.
        EXPECT_EQ(out.calls, 1) << c.body;
        EXPECT_TRUE(out.ready_at_call) << c.body;
    }
}

TEST_F(VersionCheckTest, AFailedRequestGivesAnErrorAndNoCallback) {
    // Port 1 is expected to refuse connections, so the request fails before any TLS.
    const Site unreachable{"https://127.0.0.1:1", server_.ca_path()};
    // The test server's certificate is not trusted by the system's store.
    const Site untrusted{server_.url(), std::nullopt};
    const Site other_ca{server_.url(), server_.other_ca_path()};
    for (const Site& s : {unreachable, untrusted, other_ca}) {
        const Outcome out = check(s);
        EXPECT_FALSE(out.result.ok()) << s.base_url;
        // A request that never gets a reply must not run the callback at all.
        EXPECT_EQ(out.calls, 0) << s.base_url;
    }
}

TEST_F(VersionCheckTest, ProxyComesFromTheEnvironment) {
    server_.set({{"version", {{"body", "current = \"1.3.5\"\n"}}}});
    // Empties the recorded proxy tunnels, while the route stays set (the later blocks still
    // succeed), so each tunnel count covers only its own block.
    server_.clear();
    {
        ScopedEnv https_proxy("https_proxy", server_.proxy_url());
        // Both spellings are cleared so nothing in the environment exempts the host from the
        // proxy.
        ScopedEnv no_proxy("no_proxy", std::nullopt);
        ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
        const Outcome out = check(site());
        ASSERT_TRUE(out.result.ok()) << out.result.message();
        const auto tunnels = server_.tunnels();
        ASSERT_EQ(tunnels.size(), 1u);
        // The proxy saw a tunnel to the test server's own host and port, so the request went
        // through it.
        EXPECT_EQ(tunnels[0]["target"], "127.0.0.1:" + std::to_string(server_.port()));
    }
    server_.clear();
    {
        ScopedEnv https_proxy("https_proxy", server_.proxy_url());
        ScopedEnv no_proxy("no_proxy", "127.0.0.1");
        EXPECT_TRUE(check(site()).result.ok());
        EXPECT_TRUE(server_.tunnels().empty()) << "no_proxy names the host";
    }
}

TEST_F(VersionCheckTest, ARuntimeGoingAwayCutsAHangingRequestShort) {
    // The server stalls 30 s. Destroying the service after 200 ms must settle the promise with an
    // error well under 10 s.
    server_.set({{"version", {{"delay_s", 30}}}});
    const auto start = std::chrono::steady_clock::now();
    Promise<Result<VersionInfo>> promise;
    {
        KubeSvc svc(1);
        svc.set_site(site());
        // An empty callback: only the promise's state is checked.
        promise = svc.get_version({});
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(promise.ready());
    EXPECT_FALSE(promise.peek()->ok());
}

TEST(SiteOfBuild, IsAnHttpsAddressWithBothPaths) {
    const Site s = Site::of_build();
    // `rfind` from position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(s.base_url.rfind("https://", 0), 0u) << s.base_url;
    EXPECT_NE(s.base_url.back(), '/');
    // No CA file, so the build's site relies on the system's certificate store.
    EXPECT_FALSE(s.ca_file);
    EXPECT_EQ(s.version_url(), s.base_url + "/static/version.toml");
    EXPECT_EQ(s.download_url(), s.base_url + "/download/");
}

}  // namespace
