// Wall time from creating the application object to the end of its first frame (headless, no GPU), with the
// maker's site answering the start-up version check at once (the baseline) and only after 5 s, in the same
// run. The check runs on the runtime, so the two must agree: the slow site may not delay the first frame.
// Each case runs kRuns times alternately, with a fresh data folder and a fresh GUI context; the medians, their
// ratio and each case's slowest run are reported. Usage: startup_frame_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings/storage.hpp"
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

}  // namespace

int main(int argc, char** argv) {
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
