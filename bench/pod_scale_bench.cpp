// Pod log streams at scale against the local test API server: how long opening a tab over N containers
// holds the calling (UI) thread, how long closing it takes until its last transfer has ended, and the
// program's threads, resident memory and CPU with N idle streams and with N streams of 10 lines/s each.
// The baseline of each figure is the same measurement with one container, or the program before any tab.
// The server is a Python process on the same machine, so its handshakes set the pace of the start.
//
// Usage: pod_scale_bench [CONTAINERS] (default 2000, in pods of 10 containers).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/base/logging.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "process_probe.hpp"
#include "support/kube_fixture.hpp"

using namespace trelvan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPerPod = 10;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::vector<PodData> pods_named(const std::string& prefix, int containers, nlohmann::json& scenario_pods) {
    std::vector<PodData> out;
    for (int p = 0; p * kPerPod < containers; ++p) {
        PodData pod;
        pod.namespace_ = "default";
        pod.name = prefix + std::to_string(p);
        pod.state = PodState::Running;
        for (int c = 0; c < kPerPod && p * kPerPod + c < containers; ++c) pod.containers.push_back("c" + std::to_string(c));
        scenario_pods.push_back({{"namespace", "default"}, {"name", pod.name}, {"phase", "Running"},
                                 {"containers", pod.containers}});
        out.push_back(std::move(pod));
    }
    return out;
}

struct Tab {
    std::unique_ptr<LogStreamData> stream;
    double open_ms = 0;
};

Tab open_tab(KubeSvc& svc, std::vector<PodData> pods) {
    Tab tab;
    const auto t0 = Clock::now();
    tab.stream = open_log_stream(svc, {}, [] {}, true, [&](const LogStreamParts& parts) {
        svc.get_k8s_log_stream(std::move(pods), 3600, "test", false, std::nullopt, parts.stop.subscribe(), parts.sender,
                               parts.stopped, parts.status);
    });
    tab.open_ms = ms_since(t0);
    return tab;
}

bool wait_for(const std::function<bool()>& pred, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Closes a tab like the tab bar does and measures until its last transfer has ended.
double close_ms(KubeSvc& svc, Tab& tab) {
    const auto t0 = Clock::now();
    tab.stream.reset();
    wait_for([&] { return svc.wait_streams_idle(0ms) && svc.stream_transfers() == 0; }, 30s);
    return ms_since(t0);
}

struct Load {
    long threads, rss_kb;
    double cores;
};

Load load_over(std::chrono::seconds d) {
    const double cpu0 = bench::cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(d);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    return {bench::proc_status("Threads"), bench::proc_status("VmRSS"), (bench::cpu_seconds() - cpu0) / secs};
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    logging::set_level(spdlog::level::warn);
    nlohmann::json scenario_pods = nlohmann::json::array();
    auto one = pods_named("one-", 1, scenario_pods);
    auto idle = pods_named("idle-", n, scenario_pods);
    auto busy = pods_named("busy-", n, scenario_pods);
    nlohmann::json logs = nlohmann::json::object();
    for (const auto& pod : busy)
        for (const auto& c : pod.containers)
            logs["default/" + pod.name + "/" + c] = {{"lines", 1000000}, {"rate", 10}};
    test::KubeEnv env({{"tokens", {"good-token"}}, {"pods", scenario_pods}, {"log_default", {{"lines", 0}}}, {"logs", logs}});
    KubeSvc svc(4);

    const Load before = load_over(2s);

    Tab base = open_tab(svc, one);
    wait_for([&] { return svc.stream_transfers() == 1; }, 30s);
    std::this_thread::sleep_for(500ms);
    const double base_close = close_ms(svc, base);

    Tab tab = open_tab(svc, idle);
    const auto t0 = Clock::now();
    // Every request has its reply: none is on its way any more.
    const bool all = wait_for([&] { return svc.stream_transfers() == size_t(n) && tab.stream->status->snapshot().in_flight == 0; }, 300s);
    const double all_running_s = ms_since(t0) / 1000;
    std::this_thread::sleep_for(2s);
    const Load idle_load = load_over(10s);
    const double idle_close = close_ms(svc, tab);

    Tab rate = open_tab(svc, busy);
    wait_for([&] { return svc.stream_transfers() == size_t(n) && rate.stream->status->snapshot().in_flight == 0; }, 300s);
    std::this_thread::sleep_for(3s);
    const size_t lines0 = rate.stream->lines->read()->size();
    const Load busy_load = load_over(10s);
    const size_t lines1 = rate.stream->lines->read()->size();
    const double rate_close = close_ms(svc, rate);

    std::printf("containers: %d (all streaming after %.1f s: %s)\n", n, all_running_s, all ? "yes" : "NO");
    std::printf("open, UI thread held:   1 container %.3f ms, %d containers %.3f ms (ratio %.2f)\n", base.open_ms, n,
                tab.open_ms, tab.open_ms / base.open_ms);
    std::printf("close until last transfer ended:   1 container %.1f ms, %d idle %.1f ms, %d busy %.1f ms\n",
                base_close, n, idle_close, n, rate_close);
    std::printf("before any tab:      threads %ld, RSS %.1f MB, %.3f cores\n", before.threads, before.rss_kb / 1024.0,
                before.cores);
    std::printf("%d idle streams:   threads %ld, RSS %.1f MB (+%.1f), %.3f cores\n", n, idle_load.threads,
                idle_load.rss_kb / 1024.0, (idle_load.rss_kb - before.rss_kb) / 1024.0, idle_load.cores);
    std::printf("%d x 10 lines/s:   threads %ld, RSS %.1f MB (+%.1f, %zu lines held), %.3f cores, %.0f lines/s "
                "arrived (%.0f asked)\n",
                n, busy_load.threads, busy_load.rss_kb / 1024.0, (busy_load.rss_kb - before.rss_kb) / 1024.0, lines1,
                busy_load.cores, double(lines1 - lines0) / 10.0, 10.0 * n);
    return all ? 0 : 1;
}
