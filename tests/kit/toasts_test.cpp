#include "kit/toasts.hpp"

#include <gtest/gtest.h>

#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using testing::ImGuiHarness;

ImGuiWindow* toast_window(uint64_t id) {
    return ImGui::FindWindowByName(("##toast" + std::to_string(id)).c_str());
}

TEST(Toasts, StackAtTheTopRightWithMarginAndSpacing) {
    ImGuiHarness h(1600, 800);
    Toasts toasts;
    toasts.info("first");
    toasts.error("second, a longer text");
    for (int i = 0; i < 3; ++i) h.frame([&](Context& ctx) { toasts.show(ctx); });
    ImGuiWindow* a = toast_window(1);
    ImGuiWindow* b = toast_window(2);
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(a->Pos.x + a->Size.x, 1600 - 8);
    EXPECT_FLOAT_EQ(a->Pos.y, 8);
    EXPECT_FLOAT_EQ(b->Pos.x + b->Size.x, 1600 - 8);
    EXPECT_FLOAT_EQ(b->Pos.y, 8 + a->Size.y + 8);
    EXPECT_FLOAT_EQ(a->WindowPadding.x, 10);
    EXPECT_FLOAT_EQ(a->WindowPadding.y, 10);
}

TEST(Toasts, ExpireAfterTheirDurationAndAskForTheFrameThatEndsThem) {
    ImGuiHarness h;
    Toasts toasts;
    toasts.success("saved").duration(1.0f);
    toasts.warning("stays").duration(std::nullopt);
    h.set_delta_time(0.05f);
    for (int i = 0; i < 10; ++i) h.frame([&](Context& ctx) { toasts.show(ctx); });  // faded in, 0.5 s left
    EXPECT_EQ(toasts.items().size(), 2u);
    h.ctx.repainter().take_request();
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    EXPECT_FALSE(h.ctx.repainter().take_request()) << "a faded-in toast without progress bar needs no frames";
    EXPECT_TRUE(h.ctx.repainter().deadline()) << "its expiry needs a frame even when idle";
    h.set_delta_time(0.6f);
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items().front().text, "stays");
}

TEST(Toasts, CloseButtonRemovesTheToast) {
    ImGuiHarness h;
    Toasts toasts;
    toasts.info("bad input").duration(3.5f).closable(true).show_progress(true);
    auto ui = [&](Context& ctx) { toasts.show(ctx); };
    h.frame(ui);
    h.frame(ui);
    ImGuiWindow* w = toast_window(1);
    ASSERT_TRUE(w);
    // The close button is the last item, at the right end of the text line.
    const float line = ImGui::GetFontSize();
    h.click(w->Pos.x + w->Size.x - 10 - line * 0.5f, w->Pos.y + 10 + line * 0.5f, ui);
    EXPECT_TRUE(toasts.items().empty());
}

TEST(Toasts, ProgressBarKeepsFramesComingAtTheAnimationRate) {
    ImGuiHarness h;
    Toasts toasts;
    toasts.info("working").show_progress(true);
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    h.ctx.repainter().take_request();
    h.ctx.repainter().clear_deadline_until(Clock::time_point::max());
    const auto before = Clock::now();
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    EXPECT_FALSE(h.ctx.repainter().take_request());
    const auto next = h.ctx.repainter().deadline();
    ASSERT_TRUE(next);
    EXPECT_GE(*next - before, kAnimationInterval - std::chrono::milliseconds(1));
    EXPECT_LE(*next - Clock::now(), kAnimationInterval);
}

}  // namespace
}  // namespace trelvan::kit
