#include "kit/toasts.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/storage.hpp"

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

// The frame that adds a toast may have started long before, as when a blocking file dialog stretched it: the
// toast's time starts when it is first drawn, not at that frame's start.
TEST(Toasts, ATimeStartsWhenTheToastIsFirstDrawn) {
    ImGuiHarness h;
    Toasts toasts;
    h.set_delta_time(0.05f);
    h.frame();
    // The dialog held this frame for 12 s before the toast came; the next frame's time is 12 s on.
    h.frame([&](Context& ctx) {
        toasts.error("Failed to save").duration(10.0f);
        toasts.show(ctx);
    });
    h.set_delta_time(12.0f);
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    ASSERT_EQ(toasts.items().size(), 1u) << "gone before it was seen";
    h.set_delta_time(9.0f);
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    EXPECT_EQ(toasts.items().size(), 1u);
    h.set_delta_time(1.5f);
    h.frame([&](Context& ctx) { toasts.show(ctx); });
    EXPECT_TRUE(toasts.items().empty());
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

// A toast that claims a change is stored shows only once the write that holds the change is on disk; a refused
// write shows its reason instead, once for all the toasts it refused, and not beside the same error already shown.
TEST(Toasts, HeldToastsFollowTheWriteOfTheirChange) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("trelvan_toasts_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto storage = storage::Storage::open(dir);
    const auto texts = [](const Toasts& t) {
        std::vector<std::string> out;
        for (const Toast& toast : t.items()) out.push_back(toast.text);
        return out;
    };

    Toasts toasts;
    toasts.add_when_saved(ToastKind::Success, "Settings saved");
    EXPECT_TRUE(toasts.wants_save());
    toasts.settle_held(storage.get());
    EXPECT_TRUE(toasts.items().empty()) << "no save asked for yet";

    storage->set("config", "one");
    toasts.bind_held(storage->generation());
    EXPECT_FALSE(toasts.wants_save());
    toasts.settle_held(storage.get());
    EXPECT_TRUE(toasts.items().empty()) << "bound, but not written yet";
    storage->flush();
    storage->wait_for_writes();
    toasts.settle_held(storage.get());
    EXPECT_EQ(texts(toasts), (std::vector<std::string>{"Settings saved"}));
    EXPECT_EQ(toasts.items().back().kind, ToastKind::Success);
    EXPECT_TRUE(toasts.held().empty());

    // A save as the shell makes it: the held toasts bound to its generation, then the write.
    const auto write = [&](const std::string& text) {
        storage->set("config", text);
        toasts.bind_held(storage->generation());
        storage->flush();
        storage->wait_for_writes();
    };

    // The file's place is taken: the next writes fail.
    fs::remove(dir / "app.ron");
    fs::create_directories(dir / "app.ron");
    toasts.clear();
    toasts.add_when_saved(ToastKind::Info, "Added to saved searches");
    toasts.add_when_saved(ToastKind::Info, "Added to saved searches");
    write("two");
    toasts.settle_held(storage.get());
    const std::string failure = "Failed to write " + (dir / "app.ron").string() + ": Is a directory";
    EXPECT_EQ(texts(toasts), (std::vector<std::string>{failure}));
    EXPECT_EQ(toasts.items().back().kind, ToastKind::Error);
    EXPECT_EQ(storage->take_write_failure(), std::nullopt) << "taken, so the shell does not tell it again";

    // The same failure once more while its toast still shows: nothing new stacks under it.
    toasts.add_when_saved(ToastKind::Info, "Added to saved searches");
    write("three");
    toasts.settle_held(storage.get());
    EXPECT_EQ(texts(toasts), (std::vector<std::string>{failure}));
    EXPECT_TRUE(toasts.held().empty());
    fs::remove_all(dir);
}

// Without storage nothing is ever written: the toast shows at once.
TEST(Toasts, HeldToastsShowAtOnceWithoutStorage) {
    Toasts toasts;
    toasts.add_when_saved(ToastKind::Info, "Added to saved searches");
    toasts.settle_held(nullptr);
    ASSERT_EQ(toasts.items().size(), 1u);
    EXPECT_EQ(toasts.items().front().text, "Added to saved searches");
}

}  // namespace
}  // namespace trelvan::kit
