// The font atlas build is the largest part of the start-up that is ours: the fonts of the first frame (body
// text with icons in it, monospace, icons), then every text style, then the same at a zoom of 1.5.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "app/style.hpp"
#include "kit/context.hpp"

namespace {

using namespace trelvan;

void build(benchmark::State& state, bool all_styles, float zoom) {
    for (auto _ : state) {
        kit::Context ctx;
        app::style::setup_fonts(ctx);
        app::style::setup_styles(ctx, kit::Theme::Dark);
        if (all_styles) ctx.want_all_text_styles();
        ctx.set_zoom_factor(zoom);
        ctx.update_fonts();
        benchmark::DoNotOptimize(ImGui::GetIO().Fonts->TexHeight);
        state.counters["atlas_px"] = float(ImGui::GetIO().Fonts->TexWidth) * float(ImGui::GetIO().Fonts->TexHeight);
    }
}

void BM_FirstFrameFonts(benchmark::State& state) { build(state, false, 1.0f); }
void BM_AllTextStyles(benchmark::State& state) { build(state, true, 1.0f); }
void BM_FirstFrameFontsZoomed(benchmark::State& state) { build(state, false, 1.5f); }

BENCHMARK(BM_FirstFrameFonts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllTextStyles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstFrameFontsZoomed)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
