// The font atlas build is the largest part of the start-up that is ours: the fonts of the first frame (body
// text with icons in it, monospace, icons), then every text style, then the same at a zoom of 1.5; then the same
// with the glyphs of a page of Chinese, Japanese and Korean text from the system's fonts.
// After the benchmarks, zoom in frames of the headless harness, against a frame of the same text without zoom
// (the baseline, same run): one Ctrl+Plus step until a frame shows the new size (median of steps apart), and 25
// quick presses 20 ms apart until the atlas is rasterised at the final size (after the last press).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <imgui.h>

#include "app/style.hpp"
#include "kit/context.hpp"
#include "kit/input.hpp"
#include "support/imgui_harness.hpp"

namespace {

using namespace trelvan;
using Clock = std::chrono::steady_clock;

const char* const kCjk =
    "\u65e5\u672c\u8a9e\u306e\u30ed\u30b0 \u4e2d\u6587\u65e5\u5fd7 \ud55c\uad6d\uc5b4 \ub85c\uadf8";

void build(benchmark::State& state, bool all_styles, float zoom, bool cjk) {
    for (auto _ : state) {
        kit::Context ctx;
        app::style::setup_fonts(ctx);
        app::style::setup_styles(ctx, kit::Theme::Dark);
        if (all_styles) ctx.want_all_text_styles();
        ctx.set_zoom_factor(zoom);
        if (cjk) ctx.fonts().note_text(kCjk, nullptr);
        ctx.update_fonts();
        benchmark::DoNotOptimize(ImGui::GetIO().Fonts->TexHeight);
        state.counters["atlas_px"] = float(ImGui::GetIO().Fonts->TexWidth) * float(ImGui::GetIO().Fonts->TexHeight);
    }
}

void BM_FirstFrameFonts(benchmark::State& state) {
    build(state, false, 1.0f, false);
}
void BM_AllTextStyles(benchmark::State& state) {
    build(state, true, 1.0f, false);
}
void BM_FirstFrameFontsZoomed(benchmark::State& state) {
    build(state, false, 1.5f, false);
}
void BM_FirstFrameFontsWithCjk(benchmark::State& state) {
    build(state, false, 1.0f, true);
}

BENCHMARK(BM_FirstFrameFonts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllTextStyles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstFrameFontsZoomed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstFrameFontsWithCjk)->Unit(benchmark::kMillisecond)->Iterations(5);

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void zoom_report() {
    testing::ImGuiHarness h;
    app::style::setup_fonts(h.ctx);
    app::style::setup_styles(h.ctx, kit::Theme::Dark);
    auto ui = [](kit::Context& ctx) {
        ImGui::Begin("text");
        ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Monospace));
        for (int i = 0; i < 40; ++i)
            ImGui::Text("2026-12-16T23:00:%02d.123Z INFO request %d served in %d ms \u2192 200 OK", i % 60, i, i * 7);
        ImGui::PopFont();
        ImGui::End();
    };
    h.frame(ui);
    h.ctx.want_all_text_styles();
    h.frame(ui);
    h.frame(ui);

    std::vector<double> plain;
    for (int i = 0; i < 50; ++i) {
        const auto t = Clock::now();
        h.frame(ui);
        plain.push_back(ms_since(t));
    }
    const auto press = [&] { h.press(kit::key::Equal, kit::Modifiers{true, true, false}); };

    std::vector<double> steps;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // each step on its own
        const auto t = Clock::now();
        press();
        h.frame(ui);  // takes the key
        h.frame(ui);  // drawn at the new size
        steps.push_back(ms_since(t));
    }
    for (int i = 0; i < 10; ++i) {
        h.press(kit::key::Minus, kit::kCtrl);
        h.frame(ui);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.frame(ui);
    h.frame(ui);

    Clock::time_point last{};
    const auto burst_start = Clock::now();
    for (int i = 0; i < 25; ++i) {
        press();
        h.frame(ui);
        last = Clock::now();
        h.frame(ui);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const float final_ppp = h.ctx.pixels_per_point();
    // The window's loop from here: a frame at each deadline it was asked for, until the atlas has the final scale.
    while (h.ctx.fonts().pixels_per_point() != final_ppp && ms_since(last) < 5000) {
        if (auto d = h.ctx.repainter().deadline()) std::this_thread::sleep_until(*d);
        h.ctx.repainter().clear_deadline_until(Clock::now());
        h.frame(ui);
    }
    const double settle = ms_since(last), burst = std::chrono::duration<double, std::milli>(last - burst_start).count();
    const double base = median(plain), step = median(steps);
    std::printf("frame of 40 lines (baseline): median %.2f ms\n", base);
    std::printf("zoom step until drawn at the new size: median %.2f ms, %.2f x the baseline\n", step, step / base);
    std::printf("25 quick presses over %.0f ms: final size rasterised %.2f ms after the last, %.2f x the baseline\n",
                burst, settle, settle / base);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zoom_report();
    return 0;
}
