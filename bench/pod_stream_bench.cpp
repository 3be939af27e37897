// One pod log fed by 20 containers that the local test API server streams as fast as it can.
// Measures lines per second reaching the log's channel receiver and the readers' CPU time per line,
// against a baseline of the same 20 streams read by bare client transfers that only count lines.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/kube_client.hpp"
#include "core/kube_svc.hpp"
#include "core/logging.hpp"
#include "support/kube_fixture.hpp"

using namespace trelvan;
using namespace std::chrono_literals;

namespace {

constexpr int kContainers = 20;
constexpr int kLinesPerContainer = 50000;

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures {
    double seconds;
    size_t lines;
    double reader_cpu;
};

Figures transport_only(const std::vector<std::string>& containers) {
    auto client = kube_svc::get_kube_client("test", std::nullopt, std::nullopt);
    if (!client) {
        std::fprintf(stderr, "client: %s\n", client.message().c_str());
        std::exit(1);
    }
    std::atomic<size_t> total{0};
    StopSignal stop;
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& c : containers)
        threads.emplace_back([&, c] {
            size_t n = 0;
            (*client)->stream_lines(
                "/api/v1/namespaces/default/pods/bench/log?container=" + c + "&follow=true&sinceSeconds=3600&timestamps=true",
                &stop, [] {}, [&](std::string&&) {
                    if (++n == size_t(kLinesPerContainer)) return false;
                    return true;
                });
            total += n;
        });
    for (auto& t : threads) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {secs, total.load(), cpu_seconds(RUSAGE_SELF) - cpu0};
}

Figures readers(const std::vector<std::string>& containers) {
    KubeSvc svc(2);
    StopSignal stop;
    auto stopped = std::make_shared<RwLock<bool>>(false);
    auto [tx, rx] = worker_channel();
    PodData pod;
    pod.name = "bench";
    pod.namespace_ = "default";
    pod.containers = containers;
    const size_t want = size_t(kContainers) * kLinesPerContainer;
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    svc.get_k8s_log_stream({pod}, 3600, "test", false, std::nullopt, stop, tx, stopped);
    tx = WorkerSender();
    size_t lines = 0;
    const double rx_cpu0 = thread_cpu_seconds();
    std::vector<WorkerMsg> chunk;
    const auto limit = t0 + 120s;
    while (lines < want && std::chrono::steady_clock::now() < limit) {
        chunk.clear();
        rx.recv_chunk_until(chunk, 5000, std::chrono::steady_clock::now() + 100ms);
        lines += chunk.size();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rx_cpu = thread_cpu_seconds() - rx_cpu0;
    const double total_cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
    stop.raise();
    *stopped->write() = true;
    svc.runtime().wait_idle(5000ms);
    return {secs, lines, total_cpu - rx_cpu};
}

void report(const char* name, const Figures& f) {
    std::printf("%-32s %9zu lines  %7.3f s  %10.0f lines/s  %7.3f us CPU/line\n", name, f.lines, f.seconds,
                double(f.lines) / f.seconds, f.reader_cpu * 1e6 / double(f.lines));
}

}  // namespace

int main() {
    logging::set_level(spdlog::level::warn);
    std::vector<std::string> containers;
    for (int i = 0; i < kContainers; ++i) containers.push_back("c" + std::to_string(i));
    nlohmann::json logs = nlohmann::json::object();
    for (const auto& c : containers)
        logs["default/bench/" + c] = {{"lines", kLinesPerContainer},
                                     {"text", "level=info msg=\"request handled\" path=/api/items status=200 id={i}"}};
    test::KubeEnv env({{"tokens", {"good-token"}},
                       {"pods", {{{"namespace", "default"}, {"name", "bench"}, {"phase", "Running"},
                                  {"containers", containers}}}},
                       {"logs", logs}});

    const Figures base = transport_only(containers);
    const Figures full = readers(containers);
    report("baseline: bare transfers", base);
    report("pod log readers -> receiver", full);
    std::printf("throughput ratio readers/baseline: %.2f   CPU per line ratio: %.2f\n",
                (double(full.lines) / full.seconds) / (double(base.lines) / base.seconds),
                (full.reader_cpu / double(full.lines)) / (base.reader_cpu / double(base.lines)));
    return full.lines == size_t(kContainers) * kLinesPerContainer ? 0 : 1;
}
