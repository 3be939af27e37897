// One pod log fed by 20 containers that the local test API server streams as fast as it can.
// Measures lines per second reaching a bare channel receiver and the log worker's list (with the "Errors"
// search open), and the readers' CPU time per line, against a baseline of the same 20 streams read by bare
// client transfers that only count lines. The server is a Python process, so it sets the pace.
//
// Usage: pod_stream_bench [CONTAINERS] (default 20), 50000 lines each.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_lines.hpp"
#include "process_probe.hpp"
#include "core/base/logging.hpp"
#include "core/kube/kube_client.hpp"
#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "support/kube_fixture.hpp"

using namespace trelvan;
using namespace std::chrono_literals;

namespace {

// The number of containers; main sets it from argv before any run, and every run expects this many
// times kLinesPerContainer lines in total.
int kContainers = 20;  // argv[1] overrides
constexpr int kLinesPerContainer = 50000;

// CPU seconds of the calling thread alone, so readers can take the receiving loop's own time out
// of the process total.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One run's wall seconds, lines counted, and the CPU seconds charged to the readers, which each
// run works out in its own way.
struct Figures {
    double seconds;
    size_t lines;
    double reader_cpu;
};

// Runs one thread per container, each reading its container's follow log through the client and
// only counting lines; all threads are joined before the clock stops, so the CPU figure is the
// whole process's over the run.
Figures transport_only(const std::vector<std::string>& containers) {
    auto client = kube_svc::get_kube_client("test", std::nullopt, std::nullopt);
    if (!client) {
        std::fprintf(stderr, "client: %s\n", client.message().c_str());
        std::exit(1);
    }
    std::atomic<size_t> total{0};
    StopSignal stop;
    const double cpu0 = bench::cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& c : containers)
        threads.emplace_back([&, c] {
            size_t n = 0;
            (*client)->stream_lines(
                "/api/v1/namespaces/default/pods/bench/log?container=" + c + "&follow=true&sinceSeconds=3600&timestamps=true",
                &stop, [] {}, [&](std::string&&) {
                    // Returning false on the last wanted line ends that transfer; with 20
                    // containers of 50000 lines, total reaches 1,000,000 if every stream delivers
                    // all of them.
                    if (++n == size_t(kLinesPerContainer)) return false;
                    return true;
                });
            total += n;
        });
    for (auto& t : threads) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {secs, total.load(), bench::cpu_seconds() - cpu0};
}

// Feeds the pod's streams into a bare channel and drains it on this thread until every wanted line
// has arrived or 120 s have passed since t0.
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
    const double cpu0 = bench::cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    svc.get_k8s_log_stream({pod}, 3600, "test", false, std::nullopt, stop.subscribe(), tx, stopped);
    // Overwrites the local sender with an empty one, so this function keeps no sender of its own
    // while it receives.
    tx = WorkerSender();
    size_t lines = 0;
    const double rx_cpu0 = thread_cpu_seconds();
    std::vector<WorkerMsg> chunk;
    const auto limit = t0 + 120s;
    while (lines < want && std::chrono::steady_clock::now() < limit) {
        chunk.clear();
        // Takes up to 5000 messages, waiting at most 100 ms; each message counts as one line, and
        // clearing the chunk first makes its size this round's count.
        rx.recv_chunk_until(chunk, 5000, std::chrono::steady_clock::now() + 100ms);
        lines += chunk.size();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rx_cpu = thread_cpu_seconds() - rx_cpu0;
    const double total_cpu = bench::cpu_seconds() - cpu0;
    (void)stop.raise();
    *stopped->write() = true;
    // Runs only after the clock has stopped: the stop signal is raised and stopped is set, then
    // the service gets up to 5000 ms before the worker run starts.
    svc.wait_idle(5000ms);
    // The receiver's thread CPU is taken out, so the figure holds only the readers' share of the
    // process CPU.
    return {secs, lines, total_cpu - rx_cpu};
}

// Through the real opening sequence and worker; the receiver is the worker, so all process CPU counts.
Figures worker(const std::vector<std::string>& containers, size_t* findings) {
    KubeSvc svc;
    PodData pod;
    pod.name = "bench";
    pod.namespace_ = "default";
    pod.containers = containers;
    const size_t want = size_t(kContainers) * kLinesPerContainer;
    // The "Errors" search is open from the start, so the worker matches every arriving line
    // against it.
    std::vector<SearchPtr> first{std::make_shared<Search>(Uuid::new_v4(), "Errors", Regex::must(bench::kErrorsQuery),
                                                          kSearchIcon, Color32{233, 64, 64, 255})};
    const double cpu0 = bench::cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto stream = open_log_stream(svc, first, nullptr, true, [&](const LogStreamParts& parts) {
        svc.get_k8s_log_stream({pod}, 3600, "test", false, std::nullopt, parts.stop.subscribe(), parts.sender,
                               parts.stopped);
    });
    const auto limit = t0 + 300s;
    size_t lines = 0;
    // Polls the list's size every 1 ms under its read lock, giving up 300 s after t0.
    while (lines < want && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
        lines = stream->lines->read()->size();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = bench::cpu_seconds() - cpu0;
    {
        auto s = stream->search_svc->read();
        // Adds up the findings of every search; the braces release the read lock before the stream
        // is reset.
        for (const auto& [_, list] : s->findings) *findings += list.size();
    }
    stream.reset();
    svc.wait_idle(5000ms);
    return {secs, lines, cpu};
}

void report(const char* name, const Figures& f) {
    // CPU per line in microseconds: for example, 2.5 CPU seconds over 1,000,000 lines prints
    // 2.500.
    std::printf("%-32s %9zu lines  %7.3f s  %10.0f lines/s  %7.3f us CPU/line\n", name, f.lines, f.seconds,
                double(f.lines) / f.seconds, f.reader_cpu * 1e6 / double(f.lines));
}

}  // namespace

int main(int argc, char** argv) {
    // A count that is not a positive number falls back to 1.
    if (argc > 1) kContainers = std::max(1, std::atoi(argv[1]));
    logging::set_level(spdlog::level::warn);
    std::vector<std::string> containers;
    for (int i = 0; i < kContainers; ++i) containers.push_back("c" + std::to_string(i));
    nlohmann::json logs = nlohmann::json::object();
    for (const auto& c : containers)
        logs["default/bench/" + c] = {{"lines", kLinesPerContainer},
                                     {"text", "{level} [req-{i}] GET /api/v1/orders 200 - request handled"}};
    test::KubeEnv env({{"tokens", {"good-token"}},
                       {"pods", {{{"namespace", "default"}, {"name", "bench"}, {"phase", "Running"},
                                  {"containers", containers}}}},
                       {"logs", logs}});

    // The three runs go one after another, so each has the machine to itself.
    const Figures base = transport_only(containers);
    const Figures full = readers(containers);
    size_t findings = 0;
    const Figures processed = worker(containers, &findings);
    report("baseline: bare transfers", base);
    report("pod log readers -> receiver", full);
    report("readers + worker, \"Errors\" search", processed);
    std::printf("(the last CPU figure includes the worker's)   findings: %zu\n", findings);
    auto rate = [](const Figures& f) { return double(f.lines) / f.seconds; };
    auto cpu = [](const Figures& f) { return f.reader_cpu / double(f.lines); };
    // Throughput ratios above 1 mean more lines per second than the bare transfers; CPU ratios
    // above 1 mean more CPU per line.
    std::printf("throughput vs baseline: readers %.2f, with worker %.2f   CPU/line vs baseline: readers %.2f, "
                "with worker %.2f\n",
                rate(full) / rate(base), rate(processed) / rate(base), cpu(full) / cpu(base),
                cpu(processed) / cpu(base));
    const size_t want = size_t(kContainers) * kLinesPerContainer;
    // Exits with 0 only when both the readers and the worker got every line; the baseline's count
    // is not checked.
    return full.lines == want && processed.lines == want ? 0 : 1;
}
