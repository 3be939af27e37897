/*
 * Tests the pod log followers started by KubeSvc::get_k8s_log_stream against a scripted fake API
 * server. Each pod/container pair gets its own follower, which sends LogLines batches into one
 * worker channel. The shared StreamStatus reports failures, sources still being asked and requests
 * in flight, and a shared stopped flag marks the end. PodLog wires a channel, a stop signal and
 * these shared values together, and close raises the stop and waits for the service to go idle.
 * Tests read lines through receive and inspect the server's recorded requests (path, query,
 * arrival time) to check query windows, reattach and back-off timing, throttling, memory limits,
 * failure reasons and scale.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/base/utf8.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/pod_log_reader.hpp"
#include "core/logs/record_slabs.hpp"
#include "support/kube_fixture.hpp"
#include "support/wait.hpp"

using namespace trelvan;
using namespace trelvan::test;
using namespace std::chrono_literals;

namespace {

// One delivered log line, tagged with the pod and container it came from.
struct Received {
    std::string pod, container, line;
};

// Takes lines off a log's channel until `n` arrived or `limit` passed.
std::vector<Received> receive(WorkerReceiver& rx, size_t n, std::chrono::milliseconds limit) {
    // Polls in slices of at most 50 ms and up to 5000 messages, so the outer limit is checked
    // often. Only LogLines messages count, and each batch is expanded line by line. A whole chunk
    // is appended at once, so the result can exceed n. It falls short of n only when the limit
    // passes.
    std::vector<Received> out;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<WorkerMsg> chunk;
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        chunk.clear();
        rx.recv_chunk_until(chunk, 5000, std::chrono::steady_clock::now() + 50ms);
        for (auto& m : chunk)
            if (auto* l = std::get_if<worker_msg::LogLines>(&m))
                for (size_t i = 0; i < l->batch.size(); ++i)
                    out.push_back({l->batch.source->pod, l->batch.source->container, std::string(l->batch.line(i))});
    }
    return out;
}

// A running pod log: readers feeding one channel, stopped like a closing tab.
struct PodLog {
    // Members are built in declaration order, so the stop signal, the shared flag and the status
    // exist before the constructor hands them to the service. The destructor runs close before any
    // member is destroyed.
    KubeSvc svc{2};
    StopSignal stop;
    // Shared with the service. close sets it, and a follower that reads a previous instance sets
    // it on its own when done (see LoadPreviousReadsTheEarlierInstanceOnce).
    std::shared_ptr<RwLock<bool>> stopped = std::make_shared<RwLock<bool>>(false);
    // The followers update this status while the tests take snapshots of it from their own thread.
    SharedStreamStatus status = std::make_shared<StreamStatus>();
    WorkerReceiver rx;

    // The channel's sender goes to the service and the receiver stays here for receive.
    // get_k8s_log_stream returns without waiting for the transfers (see the two-thousand-container
    // test).
    PodLog(std::vector<PodData> pods, int64_t since, bool previous) {
        auto [tx, receiver] = worker_channel();
        rx = std::move(receiver);
        svc.get_k8s_log_stream(std::move(pods), since, "test", previous, std::nullopt, stop.subscribe(), tx, stopped,
                               status);
    }
    // Raises the stop signal and waits for every reader to end.
    bool close() {
        (void)stop.raise();
        *stopped->write() = true;
        // Returns whether every follower ended within 5 s. The destructor calls close again, so a
        // test that stops early through a failed ASSERT still ends its followers.
        return svc.wait_idle(5000ms);
    }
    ~PodLog() { close(); }
};

// The containers are passed as given, so init container names listed here are followed like any
// other. The namespace is always "default" and the state Running.
PodData pod(const std::string& name, std::vector<std::string> containers) {
    PodData p;
    p.name = name;
    p.namespace_ = "default";
    p.containers = std::move(containers);
    p.state = PodState::Running;
    return p;
}

// Keeps only log requests, as "path?query" in arrival order. Pod reads and other API calls are
// left out.
std::vector<std::string> log_queries(TestApiServer& s) {
    std::vector<std::string> out;
    for (const auto& r : s.requests())
        if (std::string(r["path"]).ends_with("/log")) out.push_back(std::string(r["path"]) + "?" + std::string(r["query"]));
    return out;
}

// Drops everything up to the first space, the leading field the followers keep on each line.
// Without a space, find returns npos and npos + 1 wraps to 0, so the whole line is kept.
std::string text_of(const std::string& line) { return line.substr(line.find(' ') + 1); }

}  // namespace

// make_valid rewrites the string in place. Valid multi-byte text passes unchanged. A truncated
// sequence becomes one replacement character. In the overlong, surrogate and out-of-range cases,
// each input byte becomes its own replacement.
TEST(PodLogReader, InvalidUtf8BecomesReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},                          // truncated sequence: one replacement
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},      // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        utf8::make_valid(s);
        EXPECT_EQ(s, out);
    }
}

// The query parameters keep a fixed order: container, follow, then either sinceSeconds for a live
// stream or previous=true with tailLines=50000 for the previous instance, then timestamps. A
// previous read carries no since window.
TEST(PodLogReader, RequestParametersInOrder) {
    EXPECT_EQ(pod_log_reader::log_path("default", "web", "app", false, 1800),
              "/api/v1/namespaces/default/pods/web/log?container=app&follow=true&sinceSeconds=1800&timestamps=true");
    EXPECT_EQ(pod_log_reader::log_path("default", "web", "app", true, 1800),
              "/api/v1/namespaces/default/pods/web/log?container=app&follow=true&previous=true&tailLines=50000"
              "&timestamps=true");
}

TEST(PodLogReader, OneFollowerPerPodAndContainerAndStopEndsThemAll) {
    // Two pods, each with an init container and a main container, give four followers. log_default
    // serves 25 lines to every container without its own script.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods",
                  {{{"namespace", "default"}, {"name", "p1"}, {"phase", "Running"}, {"init", {"i1"}}, {"containers", {"c1"}}},
                   {{"namespace", "default"}, {"name", "p2"}, {"phase", "Running"}, {"init", {"i2"}}, {"containers", {"c2"}}}}},
                 {"log_default", {{"lines", 25}}}});
    LogCapture logs;
    PodLog log({pod("p1", {"i1", "c1"}), pod("p2", {"i2", "c2"})}, 1800, false);
    const auto lines = receive(log.rx, 100, 15s);
    ASSERT_EQ(lines.size(), 100u);
    std::map<std::string, std::vector<std::string>> by_source;
    for (const auto& l : lines) by_source[l.pod + "/" + l.container].push_back(text_of(l.line));
    // Four sources of 25 lines each account for all 100 lines. Each source's lines must arrive in
    // order, even though the sources interleave in the channel.
    ASSERT_EQ(by_source.size(), 4u);
    for (const auto& [source, texts] : by_source) {
        SCOPED_TRACE(source);
        ASSERT_EQ(texts.size(), 25u);
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "line " + std::to_string(i));
        EXPECT_EQ(logs.count_lines("info trelvan::kube_svc: Starting stream for pod/container: " + source), 1u);
    }
    auto queries = log_queries(env.server());
    // The followers start concurrently and request in any order, so the queries are sorted before
    // comparison.
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{
                           "/api/v1/namespaces/default/pods/p1/log?container=c1&follow=true&sinceSeconds=1800&timestamps=true",
                           "/api/v1/namespaces/default/pods/p1/log?container=i1&follow=true&sinceSeconds=1800&timestamps=true",
                           "/api/v1/namespaces/default/pods/p2/log?container=c2&follow=true&sinceSeconds=1800&timestamps=true",
                           "/api/v1/namespaces/default/pods/p2/log?container=i2&follow=true&sinceSeconds=1800&timestamps=true",
                       }));

    ASSERT_TRUE(log.close());
    // Each of the four followers logs its closing once, and close leaves the shared flag set.
    EXPECT_EQ(logs.count_lines("info trelvan::kube_svc: Closing stream for pod/container: "), 4u) << logs.all();
    EXPECT_TRUE(*log.stopped->read());
}

TEST(PodLogReader, ReattachAfterBreaksLosesAndRepeatsNothing) {
    // 300 lines over 3 s; the stream breaks mid-line twice, and the first reattach finds the pod Pending, so
    // the follower is away for more than two seconds.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"pending_reads", {{"default/web", 1}}},
                 {"logs", {{"default/web/app", {{"lines", 300}, {"rate", 100}, {"break_after", {40, 60}},
                                                {"invalid_utf8", {7}}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 600, false);
    const auto lines = receive(log.rx, 300, 30s);
    // Nothing more arrives: no line is repeated.
    const auto extra = receive(log.rx, 1, 500ms);
    // Waiting another 500 ms after the 300 lines proves that no line arrived twice across the two
    // reattaches.
    EXPECT_TRUE(extra.empty());
    ASSERT_EQ(lines.size(), 300u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string expected = i == 7 ? "line 7 bad \xEF\xBF\xBD\xEF\xBF\xBD bytes" : "line " + std::to_string(i);
        ASSERT_EQ(text_of(lines[i].line), expected) << i;
    }
    // Each mid-line break is logged as one read error. The pending pod read is logged once and
    // delays the first reattach.
    EXPECT_EQ(logs.count_lines("error trelvan::kube_svc: Failed to read log data: "), 2u) << logs.all();
    EXPECT_EQ(logs.count_lines("debug trelvan::kube_svc: Pod is in a pending state, waiting before trying to reattach.."), 1u);

    const auto queries = log_queries(env.server());
    ASSERT_EQ(queries.size(), 3u);
    // The first request uses the window passed to the stream, 600 s.
    EXPECT_NE(queries[0].find("&sinceSeconds=600&"), std::string::npos);
    // The reattach asks for the history back to its last line, which is more than one second after the pause.
    auto since = [](const std::string& q) { return std::stoi(q.substr(q.find("sinceSeconds=") + 13)); };
    // After the first break, the follower was away at least 2 s and asks back to its last line, so
    // its window is at least 3 s. The second reattach, with no pending pause, is at least 1 s.
    // Lines already delivered within these windows must not show up again, which the check above
    // confirms.
    EXPECT_GE(since(queries[1]), 3);
    EXPECT_GE(since(queries[2]), 1);
    const auto reqs = env.server().requests();
    size_t pod_reads = 0;
    // One pod read precedes each of the two reattaches, so there are two reads.
    for (const auto& r : reqs) pod_reads += r["path"] == "/api/v1/namespaces/default/pods/web";
    EXPECT_EQ(pod_reads, 2u);
}

TEST(PodLogReader, ReadErrorsBackOffAndPartialLinesAreDropped) {
    // Five streams in a row break inside their first line; the sixth one runs.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 50}, {"break_after", {0, 0, 0, 0, 0}}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 1800, false);
    const auto lines = receive(log.rx, 50, 15s);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(text_of(lines[0].line), "line 0");
    EXPECT_EQ(logs.count_lines("error trelvan::kube_svc: Failed to read log data: "), 5u);
    std::vector<int64_t> log_times;
    for (const auto& r : env.server().requests())
        if (std::string(r["path"]).ends_with("/log")) log_times.push_back(r["time_ms"]);
    ASSERT_EQ(log_times.size(), 6u);
    // The pause grows with each error: gap i is at least 100·i ms less 10 ms of slack. For
    // example, the 1st gap is at least 90 ms and the 5th at least 490 ms.
    for (size_t i = 1; i < log_times.size(); ++i) EXPECT_GE(log_times[i] - log_times[i - 1], int64_t(100 * i - 10)) << i;
}

// A body that ends cleanly after its 10 lines is asked for again after a pause of about 2 s. The
// 100 ms slack gives the 1900 ms bounds. No line is repeated across the reattaches.
TEST(PodLogReader, EndedBodyReattachesAfterAPauseWithoutRepeats) {
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 10}, {"end_stream", true}}}}}});
    PodLog log({pod("web", {"app"})}, 60, false);
    EXPECT_EQ(receive(log.rx, 10, 10s).size(), 10u);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (log_queries(env.server()).size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(receive(log.rx, 1, 200ms).empty());
    const auto reqs = env.server().requests();
    std::vector<int64_t> log_times;
    for (const auto& r : reqs)
        if (std::string(r["path"]).ends_with("/log")) log_times.push_back(r["time_ms"]);
    ASSERT_GE(log_times.size(), 3u);
    EXPECT_GE(log_times[1] - log_times[0], 1900);
    EXPECT_GE(log_times[2] - log_times[1], 1900);
}

// While the container is waiting, the server answers 400 and the follower keeps asking. After two
// such requests, the server is switched to serve lines.
TEST(PodLogReader, WaitingContainerIsRequestedAgainUntilItStarts) {
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Pending"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 5}, {"waiting", true}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 1800, false);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (log_queries(env.server()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    env.server().set({{"logs", {{"default/web/app", {{"lines", 5}}}}}});
    EXPECT_EQ(receive(log.rx, 5, 15s).size(), 5u);
    // The same answer again is logged at debug level.
    EXPECT_EQ(logs.count_lines("error trelvan::kube_svc: Failed to load stream container \"app\" in pod \"web\" is waiting "
                         "to start: ContainerCreating (BadRequest, status 400)"),
              1u)
        << logs.all();
    EXPECT_GE(logs.count_lines("debug trelvan::kube_svc: Failed to load stream container \"app\" in pod \"web\" is "
                               "waiting to start: ContainerCreating (BadRequest, status 400)"),
              1u)
        << logs.all();
    // Before any line arrived every retry keeps the first window.
    for (const auto& q : log_queries(env.server())) EXPECT_NE(q.find("&sinceSeconds=1800&"), std::string::npos) << q;
}

// A previous-instance read is asked once with previous=true and tailLines. After its 30 lines, the
// follower ends without any stop being raised, so the service goes idle and marks the shared flag.
// The 5 live lines are never requested.
TEST(PodLogReader, LoadPreviousReadsTheEarlierInstanceOnce) {
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 5}, {"previous_lines", 30}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 1800, true);
    const auto lines = receive(log.rx, 30, 10s);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(text_of(lines[29].line), "previous 29");
    ASSERT_TRUE(log.svc.wait_idle(5000ms));
    EXPECT_TRUE(*log.stopped->read());
    EXPECT_EQ(logs.count_lines("Closing stream for pod/container: web/app"), 1u);
    EXPECT_EQ(log_queries(env.server()),
              (std::vector<std::string>{"/api/v1/namespaces/default/pods/web/log?container=app&follow=true&previous=true"
                                        "&tailLines=50000&timestamps=true"}));
}

// 20010 lines arrive while nothing drains the channel. The follower must pause once the queue
// reaches kQueueHighWater, logging a trace each time, so the queue never grows much past that
// mark.
TEST(PodLogReader, FullQueueSlowsTheFollowerDown) {
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 20010}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 1800, false);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (logs.count_lines("trace trelvan::kube_svc: Queue is running full, waiting..") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(logs.count_lines("Queue is running full, waiting.."), 2u);
    EXPECT_LE(log.rx.len(), pod_log_reader::kQueueHighWater + 10);
    EXPECT_TRUE(log.close());
}

// A line longer than 16 MiB is one line, whole, from a pod as from a file; only past 256 MiB is a line cut.
TEST(PodLogReader, ALineOfSeventeenMegabytesIsOneWholeLine) {
    // 17,000,000 bytes is above 16 MiB (16,777,216 bytes) and far below 256 MiB, so the line must
    // arrive whole, between its intact neighbours.
    constexpr size_t kBytes = 17'000'000;
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 3}, {"line_bytes", {{"1", kBytes}}}}}}}});
    PodLog log({pod("web", {"app"})}, 1800, false);
    const auto got = receive(log.rx, 3, 20s);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(receive(log.rx, 1, 300ms).empty());
    EXPECT_EQ(text_of(got[0].line), "line 0");
    const std::string long_line = text_of(got[1].line);
    EXPECT_EQ(long_line.size(), kBytes);
    EXPECT_TRUE(long_line.starts_with("line 1 xxx") && long_line.ends_with("xxx end"));
    EXPECT_EQ(text_of(got[2].line), "line 2");
    EXPECT_TRUE(log.close());
}

// Past the memory limit of all logs' records a stream reads nothing more and says why on the stream status;
// once there is room again it reads on, losing nothing.
TEST(PodLogReader, ReadingPausesAtTheMemoryLimitAndGoesOnOnceThereIsRoom) {
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 3000}}}}}});
    // A 64-byte block is held and the limit is set to 1, so usage is over the limit before the
    // stream starts. The stream must report its pause instead of delivering lines.
    void* held = record_slabs::allocate_large(64);  // some other log's line
    record_slabs::set_limit(1);
    PodLog log({pod("web", {"app"})}, 1800, false);
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return !log.status->snapshot().failures.empty(); }));
    const auto failure = log.status->snapshot().failures[0];
    EXPECT_EQ(failure.source, "web/app");
    EXPECT_TRUE(failure.reason.starts_with("reading stopped")) << failure.reason;
    EXPECT_FALSE(failure.waiting);
    EXPECT_TRUE(receive(log.rx, 1, 1s).empty());

    // After the block is released and the limit is set to 0, all 3000 lines arrive in order with
    // none lost to the pause. The failure entry then clears.
    record_slabs::release_large(held);
    record_slabs::set_limit(0);
    const auto got = receive(log.rx, 3000, 20s);
    ASSERT_EQ(got.size(), 3000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(text_of(got[i].line), "line " + std::to_string(i));
    EXPECT_TRUE(trelvan::testing::wait_until([&] { return log.status->snapshot().failures.empty(); }));
    EXPECT_TRUE(log.close());
}

// The first stream breaks after one line and reattaches with the kubeconfig's token. The second
// stream uses a changed token the server rejects. Neither may let any part of either token into
// the log output. Each scope's destructor closes its PodLog before the next step.
TEST(PodLogReader, SecretsNeverReachTheLog) {
    KubeEnv env({{"tokens", {"s3cr3t-token-value"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 3}, {"break_after", {1}}}}}}},
                {"token: s3cr3t-token-value", "", "", true});
    LogCapture logs;
    {
        PodLog log({pod("web", {"app"})}, 1800, false);
        EXPECT_EQ(receive(log.rx, 3, 10s).size(), 3u);
    }
    env.write_kubeconfig({"token: other-s3cr3t", "", "", true});
    {
        PodLog log({pod("web", {"app"})}, 1800, false);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (logs.count_lines("Failed to load stream") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(logs.count_lines("Failed to load stream Unauthorized"), 1u) << logs.all();
    EXPECT_EQ(logs.all().find("s3cr3t"), std::string::npos) << logs.all();
}

// A failed request shows the server's own message followed by the reason and status code.
// in_flight drops to 0 once the answer is in. Retries go on and the failure stays until a request
// succeeds, which clears it.
TEST(PodLogReader, FailedContainersShowTheServersMessageWhileRetriesGoOn) {
    struct Case {
        std::string name;
        nlohmann::json log;
        bool previous;
        std::string reason;
    };
    const std::string refused = "Get \"https://10.0.0.5:10250/containerLogs/default/web/app\": dial tcp "
                                "10.0.0.5:10250: connect: connection refused";
    const Case cases[] = {
        {"previous of a container that never restarted",
         {{"lines", 3}, {"previous_error", {400, "previous terminated container \"app\" in pod \"web\" not found"}}},
         true, "previous terminated container \"app\" in pod \"web\" not found (BadRequest, status 400)"},
        {"unreachable kubelet", {{"lines", 3}, {"error", {500, refused}}}, false,
         refused + " (InternalError, status 500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KubeEnv env({{"tokens", {"good-token"}},
                     {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                     {"logs", {{"default/web/app", c.log}}}});
        PodLog log({pod("web", {"app"})}, 1800, c.previous);
        // Only the source and reason are set here; the remaining fields keep their defaults.
        const std::vector<StreamStatus::Failure> expected{{"web/app", c.reason}};
        ASSERT_TRUE(trelvan::testing::wait_until([&] {
            const auto snap = log.status->snapshot();
            return snap.failures == expected && snap.in_flight == 0;
        }));
        // The retries go on, and each counts as on its way while it is.
        ASSERT_TRUE(trelvan::testing::wait_until([&] { return log_queries(env.server()).size() >= 2; }, 10s));
        EXPECT_EQ(log.status->snapshot().failures, expected);

        // Once the container answers, its notice goes.
        env.server().set({{"logs", {{"default/web/app", {{"lines", 3}, {"previous_lines", 3}}}}}});
        EXPECT_EQ(receive(log.rx, 3, 10s).size(), 3u);
        EXPECT_TRUE(log.status->snapshot().failures.empty());
    }
}

// A stream that ends cleanly with nothing in it says what is known of its container, and goes once lines come.
TEST(PodLogReader, AnEmptyEndedStreamSaysWhyInsteadOfLoading) {
    struct Case {
        std::string name;
        nlohmann::json pod;
        nlohmann::json log;
        std::string reason;
        bool lines_later;
        bool finished = false;  // ended normally: said, not counted as failing
    };
    const nlohmann::json web = {{"namespace", "default"}, {"name", "web"}, {"containers", {"app"}}};
    // Copies the base pod and merges the changes over it with update, leaving the other keys as in
    // web.
    auto with = [&](nlohmann::json changes) {
        nlohmann::json p = web;
        p.update(changes);
        return p;
    };
    const Case cases[] = {
        {"pending without a node", with({{"phase", "Pending"}}), {{"lines", 0}, {"end_stream", true}},
         "Pending: no node assigned yet", true},
        {"pod without a status", web, {{"lines", 0}, {"end_stream", true}}, "no status yet, no node assigned", true},
        {"pod without a status on a node", with({{"node", "node-1"}}), {{"lines", 0}, {"end_stream", true}},
         "no status yet", true},
        {"finished job, lines older than the window", with({{"phase", "Succeeded"}}),
         {{"lines", 3}, {"backdate_ms", 2 * 3600 * 1000}, {"end_stream", true}}, "ended; no lines in the last 30m", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KubeEnv env({{"tokens", {"good-token"}}, {"pods", {c.pod}}, {"logs", {{"default/web/app", c.log}}}});
        PodLog log({pod("web", {"app"})}, 1800, false);
        const std::vector<StreamStatus::Failure> expected{{"web/app", c.reason, true, c.finished}};
        ASSERT_TRUE(trelvan::testing::wait_until([&] {
            const auto snap = log.status->snapshot();
            return snap.failures == expected && snap.in_flight == 0;
        })) << (log.status->snapshot().failures.empty() ? "" : log.status->snapshot().failures[0].reason);
        // The status counts one source for the single pod and container.
        EXPECT_EQ(log.status->snapshot().sources, 1u);
        if (!c.lines_later) continue;
        // For the cases whose lines come later, the pod becomes Running with three lines, and the
        // notice must disappear.
        env.server().set({{"pods", {with({{"phase", "Running"}})}}, {"logs", {{"default/web/app", {{"lines", 3}}}}}});
        EXPECT_EQ(receive(log.rx, 3, 20s).size(), 3u);
        EXPECT_TRUE(log.status->snapshot().failures.empty());
    }
}

// Init containers that ran to their end are through, not stuck: one whose lines are older than the window is
// said as finished, one that delivered its lines is not listed at all.
TEST(PodLogReader, ContainersThatEndedNormallyAreFinishedNotFailing) {
    // "old" ends with lines older than the window and is listed as finished. "done" delivers its 2
    // lines and is not listed. "app" serves 3 lines from log_default, giving 5 lines in all.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods",
                  {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"init", {"old", "done"}},
                    {"containers", {"app"}}}}},
                 {"log_default", {{"lines", 3}}},
                 {"logs",
                  {{"default/web/old", {{"lines", 2}, {"backdate_ms", 2 * 3600 * 1000}, {"end_stream", true}}},
                   {"default/web/done", {{"lines", 2}, {"end_stream", true}}}}}});
    PodLog log({pod("web", {"old", "done", "app"})}, 1800, false);
    EXPECT_EQ(receive(log.rx, 5, 10s).size(), 5u);
    const std::vector<StreamStatus::Failure> expected{{"web/old", "ended; no lines in the last 30m", true, true}};
    // Waiting for "done" to be asked at least twice checks that a repeat request after its pause
    // leaves the list unchanged and asks no source.
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return log.status->snapshot().failures == expected; }));
    // Asked again after its pause, it stays as it was.
    ASSERT_TRUE(trelvan::testing::wait_until([&] {
        size_t n = 0;
        for (const auto& q : log_queries(env.server())) n += q.find("container=done&") != std::string::npos;
        return n >= 2;
    }, 10s));
    const auto snap = log.status->snapshot();
    EXPECT_EQ(snap.failures, expected);
    EXPECT_TRUE(snap.asking.empty());
}

// Each source's reason is known as soon as its own answer comes; a source whose first request is still on its
// way is listed by name meanwhile.
TEST(PodLogReader, KnownReasonsDoNotWaitForTheSlowestSource) {
    // "lost" does not exist on the server, "pending" is waiting, and "never" is read but never
    // answered. Two reasons are known well before the silent request's 10 s limit, and only
    // never/app is still listed as being asked and in flight.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods",
                  {{{"namespace", "default"}, {"name", "pending"}, {"phase", "Pending"}, {"containers", {"app"}}},
                   {{"namespace", "default"}, {"name", "never"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/pending/app", {{"waiting", true}}}, {"default/never/app", {{"silent", true}}}}}});
    PodLog log({pod("lost", {"app"}), pod("pending", {"app"}), pod("never", {"app"})}, 1800, false);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(trelvan::testing::wait_until([&] {
        const auto snap = log.status->snapshot();
        return snap.failures.size() == 2 && snap.asking == std::vector<std::string>{"never/app"};
    }, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);  // well before the silent one's 10 s limit
    EXPECT_EQ(log.status->snapshot().in_flight, 1u);
}

// After an outage a stream waiting out its back-off asks again as soon as any request to its server succeeds.
TEST(PodLogReader, StreamsComeBackAsSoonAsTheServerAnswersAgain) {
    // The stream runs at 20 lines per second. Taking the server down makes it refuse at about 0, 2
    // and 6 s, and the back-off would hold the next request until about 14 s.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"logs", {{"default/web/app", {{"lines", 100000}, {"rate", 20}}}}}});
    PodLog log({pod("web", {"app"})}, 1800, false);
    ASSERT_EQ(receive(log.rx, 1, 10s).size(), 1u);
    env.server().down();
    // Refused at about 0, 2 and 6 s: the back-off holds the next request until about 14 s.
    std::this_thread::sleep_for(7500ms);
    env.server().up();
    env.server().clear();
    (void)receive(log.rx, 100000, 100ms);
    // Requests were cleared and queued lines drained, so what follows counts only the recovery. A
    // successful namespace request on a separately built client ends the back-off, and the
    // follower asks again within 4 s. The single log query shows no extra request was sent.
    const auto back = std::chrono::steady_clock::now();
    auto client = kube_svc::get_kube_client("test", std::nullopt, 10s);
    ASSERT_TRUE(client);
    ASSERT_TRUE((*client)->get_json("/api/v1/namespaces"));
    EXPECT_FALSE(receive(log.rx, 1, 4s).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - back, 4s);
    EXPECT_EQ(log_queries(env.server()).size(), 1u);
}

// A server that drops one container's requests while it answers the others (its pod reads, another
// container) has no outage: that container keeps backing off instead of asking at every answer.
TEST(PodLogReader, ADroppedRequestBacksOffWhileTheServerAnswersOthers) {
    // The server drops app's requests while it answers side, which ends after one line.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app", "side"}}}}},
                 {"logs", {{"default/web/app", {{"drop", true}}}, {"default/web/side", {{"lines", 1}, {"end_stream", true}}}}}});
    PodLog log({pod("web", {"app", "side"})}, 1800, false);
    auto asked = [&] {
        size_t n = 0;
        for (const auto& q : log_queries(env.server())) n += q.find("container=app&") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return asked() == 1; }, 10s));
    // Asked again after 2 s and then 4 s: the third request comes about 6 s after the first, the fourth at 14 s.
    std::this_thread::sleep_for(9s);
    // With pauses of 2 s and then 4 s, app's requests fall at about 0, 2 and 6 s, so 9 s after the
    // first there are two or three. Answers to other requests must not trigger a retry, since the
    // server has no outage.
    EXPECT_LE(asked(), 3u);
    EXPECT_GE(asked(), 2u);
}

// A request the server reads and never answers fails after ten seconds and is asked again; a stream whose reply
// came stays open however quiet it is.
TEST(PodLogReader, AnUnansweredRequestFailsAfterTenSecondsAndAQuietStreamStaysOpen) {
    // "app" is read but never answered, and "quiet" answers with no lines and never ends.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app", "quiet"}}}}},
                 {"logs", {{"default/web/app", {{"silent", true}}}, {"default/web/quiet", {{"lines", 0}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app", "quiet"})}, 1800, false);
    auto requests_of = [&](const std::string& container) {
        size_t n = 0;
        for (const auto& q : log_queries(env.server())) n += q.find("container=" + container + "&") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return requests_of("app") == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(trelvan::testing::wait_until(
        [&] { return logs.count_lines("Starting stream for pod/container: web/quiet") == 1; }));
    // Until the limit the tab is loading.
    EXPECT_EQ(log.status->snapshot().in_flight, 1u);
    // The unanswered request counts as in flight until it fails at about 10 s. That makes 9.5 s
    // the lower bound, and no second request is sent before then.
    const std::vector<StreamStatus::Failure> expected{{"web/app", "no answer from the API server within 10 s"}};
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return log.status->snapshot().failures == expected; }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 9500ms);
    EXPECT_EQ(log.status->snapshot().in_flight, 0u);
    EXPECT_EQ(requests_of("app"), 1u);

    // The retry finds a container that answers.
    env.server().set({{"logs", {{"default/web/app", {{"lines", 3}}}}}});
    EXPECT_EQ(receive(log.rx, 3, 10s).size(), 3u);
    EXPECT_EQ(requests_of("app"), 2u);
    EXPECT_TRUE(log.status->snapshot().failures.empty());
    EXPECT_EQ(requests_of("quiet"), 1u);
    EXPECT_EQ(logs.count_lines("Starting stream for pod/container: web/quiet"), 1u);
}

// A finished container and one that always fails alike are asked again after 2, 4, 8 ... s; only the first
// answers are logged above debug level.
TEST(PodLogReader, TheSameAnswerAgainDoublesThePauseAndIsLoggedAtDebugLevel) {
    // "done" ends cleanly after 2 lines and "broken" always fails with 500. Both are retried on
    // the same schedule.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "job"}, {"phase", "Succeeded"}, {"containers", {"done", "broken"}}}}},
                 {"logs",
                  {{"default/job/done", {{"lines", 2}, {"end_stream", true}}},
                   {"default/job/broken", {{"error", {500, "connection refused"}}}}}}});
    LogCapture logs;
    PodLog log({pod("job", {"done", "broken"})}, 1800, false);
    auto times_of = [&](const std::string& container) {
        std::vector<int64_t> out;
        for (const auto& r : env.server().requests())
            if (std::string(r["path"]).ends_with("/log") &&
                std::string(r["query"]).find("container=" + container + "&") != std::string::npos)
                out.push_back(r["time_ms"]);
        return out;
    };
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return times_of("done").size() >= 4 && times_of("broken").size() >= 4; },
                                             25s));
    for (const std::string container : {"done", "broken"}) {
        SCOPED_TRACE(container);
        const auto t = times_of(container);
        // The gaps of about 2, 4 and 8 s each allow 100 ms of slack. The upper bound on the first
        // gap shows that the pause starts at 2 s.
        EXPECT_GE(t[1] - t[0], 1900);
        EXPECT_LT(t[1] - t[0], 3500);
        EXPECT_GE(t[2] - t[1], 3900);
        EXPECT_GE(t[3] - t[2], 7900);
    }
    EXPECT_EQ(receive(log.rx, 2, 5s).size(), 2u);
    EXPECT_TRUE(trelvan::testing::wait_until(
        [&] { return logs.count_lines("debug trelvan::kube_svc: Starting stream for pod/container: job/done") >= 2; }));
    // Only the first two starts of done are logged at info level, and later starts only at debug
    // level. The failure of broken is logged once at error level and repeated at debug level.
    EXPECT_EQ(logs.count_lines("info trelvan::kube_svc: Starting stream for pod/container: job/done"), 2u) << logs.all();
    EXPECT_EQ(logs.count_lines("error trelvan::kube_svc: Failed to load stream connection refused"), 1u);
    // The server counts a request before its answer reaches the reader, so the last failure may still be on its way.
    EXPECT_TRUE(trelvan::testing::wait_until(
        [&] { return logs.count_lines("debug trelvan::kube_svc: Failed to load stream connection refused") >= 3; }))
        << logs.all();
}

TEST(PodLogReader, AClientThatCannotBeBuiltIsShownAsTheLogsFailure) {
    // The kubeconfig has no context "nope". The failure is reported under the context name instead
    // of a pod/container, nothing is in flight, and the service goes idle without a stop being
    // raised.
    KubeEnv env(nlohmann::json{{"tokens", {"good-token"}}});
    LogCapture logs;
    KubeSvc svc{2};
    StopSignal stop;
    auto status = std::make_shared<StreamStatus>();
    auto [tx, rx] = worker_channel();
    svc.get_k8s_log_stream({pod("web", {"app"})}, 60, "nope", false, std::nullopt, stop.subscribe(), tx,
                           std::make_shared<RwLock<bool>>(false), status);
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return !status->snapshot().failures.empty(); }));
    const auto snap = status->snapshot();
    EXPECT_EQ(snap.failures[0].source, "context 'nope'");
    EXPECT_EQ(snap.failures[0].reason, "context 'nope' not found in the kubeconfig");
    EXPECT_EQ(snap.in_flight, 0u);
    EXPECT_TRUE(svc.wait_idle(2000ms));
}

// Each reattach is preceded by a pod read that the server never answers. After 10 s the follower
// gives up on the read, logs why once and streams again. Its second such read is cut short by
// close within 500 ms instead of waiting out the 10 s.
TEST(PodLogReader, ThePodReadBeforeAReattachGivesUpAfterTenSecondsAndEndsWithItsTab) {
    // The stream ends at once; the pod read that comes before each reattach is never answered.
    KubeEnv env({{"tokens", {"good-token"}},
                 {"pods", {{{"namespace", "default"}, {"name", "web"}, {"phase", "Running"}, {"containers", {"app"}}}}},
                 {"silent_pods", {"default/web"}},
                 {"logs", {{"default/web/app", {{"lines", 1}, {"end_stream", true}}}}}});
    LogCapture logs;
    PodLog log({pod("web", {"app"})}, 60, false);
    auto pod_reads = [&] {
        size_t n = 0;
        for (const auto& r : env.server().requests()) n += r["path"] == "/api/v1/namespaces/default/pods/web";
        return n;
    };
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return pod_reads() == 1; }, 10s));
    const auto first_read = std::chrono::steady_clock::now();
    // Past the limit the follower streams again.
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return log_queries(env.server()).size() == 2; }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - first_read, 9500ms);
    EXPECT_EQ(logs.count_lines("Could not read pod default/web before reattaching: no reply from the API server "
                               "within 10 s"),
              1u)
        << logs.all();

    ASSERT_TRUE(trelvan::testing::wait_until([&] { return pod_reads() == 2; }, 10s));
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(log.close());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 500ms);
    EXPECT_EQ(logs.count_lines("Closing stream for pod/container: web/app"), 1u);
}

TEST(PodLogReader, TwoThousandContainersStreamAtOnceAndClosingEndsEveryTransfer) {
    // Four tabs of 50 pods with 10 containers each.
    constexpr int kTabs = 4, kPods = 50, kContainers = 10;
    nlohmann::json pods = nlohmann::json::array();
    std::vector<std::vector<PodData>> tabs(kTabs);
    for (int t = 0; t < kTabs; ++t)
        for (int p = 0; p < kPods; ++p) {
            std::vector<std::string> containers;
            for (int c = 0; c < kContainers; ++c) containers.push_back("c" + std::to_string(c));
            const std::string name = "p" + std::to_string(t) + "-" + std::to_string(p);
            pods.push_back({{"namespace", "default"}, {"name", name}, {"phase", "Running"}, {"containers", containers}});
            tabs[size_t(t)].push_back(pod(name, containers));
        }
    KubeEnv env({{"tokens", {"good-token"}}, {"pods", pods}, {"log_default", {{"lines", 1}}}});
    KubeSvc svc{2};
    struct Tab {
        StopSignal stop;
        WorkerReceiver rx;
    };
    std::vector<Tab> open(kTabs);
    const auto before = std::chrono::steady_clock::now();
    for (int t = 0; t < kTabs; ++t) {
        auto [tx, rx] = worker_channel();
        open[size_t(t)].rx = std::move(rx);
        svc.get_k8s_log_stream(tabs[size_t(t)], 60, "test", false, std::nullopt, open[size_t(t)].stop.subscribe(), tx,
                               std::make_shared<RwLock<bool>>(false));
    }
    // Opening returns at once, whatever the number of containers (a bound loose enough for a loaded sanitizer run;
    // opening that waits for the transfers takes minutes).
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

    // stream_transfers counts the transfers in progress and must reach all 2000 at once.
    const size_t all = size_t(kTabs * kPods * kContainers);
    // The waits of this test add up to less than the test runner's limit, so a fault shows as a failure.
    ASSERT_TRUE(trelvan::testing::wait_until([&] { return svc.stream_transfers() == all; }, 90s))
        << svc.stream_transfers();
    // Every container is requested (a connection the busy server dropped is requested again).
    auto distinct = [&] {
        std::set<std::string> out;
        // Cutting at "&follow" keeps the pod path and container, so a container requested again
        // after a dropped connection counts once.
        for (const auto& q : log_queries(env.server())) out.insert(q.substr(0, q.find("&follow")));
        return out.size();
    };
    // Each look copies every request the server has seen: not too often, or the look itself holds it up.
    EXPECT_TRUE(trelvan::testing::wait_until([&] { return distinct() == all; }, 90s, 100ms)) << distinct();
    size_t lines = 0;
    // Each tab's channel must carry one line for each of its 500 containers.
    for (auto& tab : open) lines += receive(tab.rx, size_t(kPods * kContainers), 15s).size();
    EXPECT_EQ(lines, all);

    // Raising every tab's stop must end all transfers, leaving the count at zero.
    for (auto& tab : open) (void)tab.stop.raise();
    // Well under a second in a plain build; under ThreadSanitizer, beside the test server's two thousand threads,
    // the last transfers took more than 10 s to go.
    EXPECT_TRUE(svc.wait_streams_idle(30s));
    EXPECT_EQ(svc.stream_transfers(), 0u);
}
