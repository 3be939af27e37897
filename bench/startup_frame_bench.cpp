// Wall time from creating the application object to the end of its first frame (headless, no GPU), with the
// maker's site answering the start-up version check at once (the baseline) and only after 5 s, in the same
// run. The check runs on the runtime, so the two must agree: the slow site may not delay the first frame.
// Each case runs kRuns times alternately, with a fresh data folder and a fresh GUI context; the medians, their
// ratio and each case's slowest run are reported. Usage: startup_frame_bench [runs]
//
// With --window, the real program in a window instead (run it under Xvfb): from exec to its first frame on
// screen and to settled (no frame for a second) on a 10-line file, the CPU it used until then and its resident
// memory, each against the minimal GLFW + Dear ImGui program (bench/minimal_window.cpp) started the same way in
// the same run; then the time to the last line of a million-line file against `grep -c ''` reading it, and against
// `lnav -n` indexing it where lnav is installed.
// Usage: startup_frame_bench --window PROGRAM MINIMAL_PROGRAM [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/storage.hpp"
#include "process_probe.hpp"
#include "shell/main.hpp"
#include "support/imgui_harness.hpp"
#include "support/test_api_server.hpp"

namespace {

using namespace trelvan;
using Clock = std::chrono::steady_clock;

double first_frame_ms(const Site& site, const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto store = storage::Storage::open(dir);
    testing::ImGuiHarness h;
    // The fonts are built before the clock starts; both cases pay the same for them otherwise.
    h.frame();
    const auto start = Clock::now();
    kit::CreationContext cc{h.ctx, store};
    auto pelmo = shell::Pelmo::create(cc, std::nullopt, site);
    if (!pelmo) {
        std::fprintf(stderr, "could not create the application\n");
        std::exit(1);
    }
    h.begin();
    kit::Frame f(store);
    pelmo->update(h.ctx, f);
    h.end();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct WindowRun {
    double first_frame_ms = 0, settled_ms = 0, cpu_s = 0, rss_mib = 0;
};

double since_ms(Clock::time_point start, unsigned long long monotonic_ns) {
    const auto at = Clock::time_point(std::chrono::nanoseconds(monotonic_ns));
    return std::chrono::duration<double, std::milli>(at - start).count();
}

// Starts `argv` with a fresh home, no kubeconfig and a proxy that refuses at once (nothing leaves the machine),
// and waits until it has presented a frame and then none for a second.
WindowRun run_window(const std::vector<std::string>& argv, const std::filesystem::path& home) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    const std::string frames = (home / "frames").string();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("KUBECONFIG", (home / "none").c_str(), 1);
        setenv("https_proxy", "http://127.0.0.1:1", 1);
        setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
        setenv("SWAP_COUNT_FILE", frames.c_str(), 1);
        setenv("LD_PRELOAD", TRELVAN_SWAP_COUNTER, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    WindowRun r;
    unsigned long count = 0, first = 0, last = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(frames);
        if (!(in >> count >> first >> last)) count = 0;
        const double quiet =
            count ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() - since_ms(start, last) : 0;
        if (count && quiet >= 1000) break;
        if (Clock::now() - start > std::chrono::seconds(60)) {
            std::fprintf(stderr, "%s did not settle\n", argv[0].c_str());
            break;
        }
    }
    r.first_frame_ms = since_ms(start, first);
    r.settled_ms = since_ms(start, last);
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The fields after the command's name, which may hold spaces: state is field 3, utime 14, stime 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i >= 14) ticks += std::atof(field.c_str());
        r.cpu_s = ticks / double(sysconf(_SC_CLK_TCK));
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) r.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
    }
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    return r;
}

double grep_count_ms(const std::filesystem::path& file) {
    const auto start = Clock::now();
    const std::string cmd = "grep -c '' '" + file.string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "grep failed\n");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time another log viewer takes to index the same file without its screen (`lnav -n`), where one is
// installed; nullopt otherwise.
std::optional<double> lnav_index_ms(const std::filesystem::path& file, const std::filesystem::path& home) {
    if (std::system("command -v lnav >/dev/null 2>&1") != 0) return std::nullopt;
    std::filesystem::create_directories(home);
    const auto start = Clock::now();
    const std::string cmd = "HOME='" + home.string() + "' lnav -n '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int window_main(const std::string& program, const std::string& minimal, int runs) {
    const auto dir = std::filesystem::temp_directory_path() / ("trelvan_window_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto small = dir / "ten.log", big = dir / "million.log";
    {
        std::ofstream out(small);
        for (int i = 0; i < 10; ++i) out << "2026-12-16T23:00:0" << i << "Z INFO line " << i << "\n";
        std::ofstream b(big);
        std::string line(100, 'x');
        for (int i = 0; i < 1'000'000; ++i) b << "2026-12-16T23:00:00Z " << i << ' ' << line.substr(0, 80) << '\n';
    }
    std::vector<WindowRun> ours, floor, whole;
    std::vector<double> grep_ms, lnav_ms;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(run_window({program, small.string()}, dir / "home"));
        floor.push_back(run_window({minimal}, dir / "home"));
        whole.push_back(run_window({program, big.string()}, dir / "home"));
        grep_ms.push_back(grep_count_ms(big));
        if (auto ms = lnav_index_ms(big, dir / "lnav_home")) lnav_ms.push_back(*ms);
    }
    auto med = [](const std::vector<WindowRun>& v, double WindowRun::*m) {
        std::vector<double> x;
        for (const WindowRun& r : v) x.push_back(r.*m);
        return median(x);
    };
    const struct {
        const char* what;
        double WindowRun::*m;
        const char* unit;
    } rows[] = {{"first frame on screen", &WindowRun::first_frame_ms, "ms"},
                {"settled", &WindowRun::settled_ms, "ms"},
                {"CPU until settled", &WindowRun::cpu_s, "s"},
                {"resident when settled", &WindowRun::rss_mib, "MiB"}};
    std::printf("load %.2f; medians of %d runs each, 10-line file against the minimal window\n",
                trelvan::bench::load_average(), runs);
    for (const auto& row : rows) {
        const double a = med(ours, row.m), b = med(floor, row.m);
        std::printf("%-22s %9.2f %-3s minimal %9.2f %-3s ratio %.2f\n", row.what, a, row.unit, b, row.unit, a / b);
    }
    const double last_line = med(whole, &WindowRun::settled_ms), grep = median(grep_ms);
    std::printf(
        "million-line file (%.0f MB): settled %.0f ms, CPU %.2f s, resident %.0f MiB; grep -c %.0f ms; "
        "ratio %.2f\n",
        double(std::filesystem::file_size(big)) / 1e6, last_line, med(whole, &WindowRun::cpu_s),
        med(whole, &WindowRun::rss_mib), grep, last_line / grep);
    if (!lnav_ms.empty())
        std::printf("million-line file: lnav -n indexing it %.0f ms; ratio %.2f\n", median(lnav_ms),
                    last_line / median(lnav_ms));
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--window")
        return window_main(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setenv("KUBECONFIG", "/nonexistent/kubeconfig", 1);
    const auto dir = std::filesystem::temp_directory_path() / ("trelvan_startup_bench_" + std::to_string(getpid()));
    test::TestApiServer fast(nlohmann::json{{"version", {{"body", "current = \"1.3.5\"\n"}}}});
    test::TestApiServer slow(nlohmann::json{{"version", {{"body", "current = \"1.3.5\"\n"}, {"delay_s", 5}}}});
    const Site fast_site{fast.url(), fast.ca_path()};
    const Site slow_site{slow.url(), slow.ca_path()};
    std::vector<double> at_once, late;
    first_frame_ms(fast_site, dir);  // warm-up: first use of the fonts, TLS and the server
    for (int i = 0; i < runs; ++i) {
        at_once.push_back(first_frame_ms(fast_site, dir));
        late.push_back(first_frame_ms(slow_site, dir));
    }
    std::filesystem::remove_all(dir);
    const double base = median(at_once), slow_ms = median(late);
    std::printf("first frame, site answering at once (baseline): median %.2f ms, slowest %.2f ms\n", base,
                *std::max_element(at_once.begin(), at_once.end()));
    std::printf("first frame, site answering after 5 s:          median %.2f ms, slowest %.2f ms\n", slow_ms,
                *std::max_element(late.begin(), late.end()));
    std::printf("ratio slow / baseline: %.3f (%d runs each)\n", slow_ms / base, runs);
    return 0;
}
