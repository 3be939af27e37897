/*
 * Tests the colour helpers: the WCAG contrast ratio (symmetric, 21 for white on black, 1 for equal
 * colours), the relative-luminance formula's linear branch at its threshold, and the process-wide
 * `COLOR_MAP` cache, which must be visible across threads.
 */
#include "app/color_util.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace trelvan::app::color_util {
namespace {

TEST(Contrast, FollowsTheWcagRatio) {
    const Color32 white{255, 255, 255, 255}, black{0, 0, 0, 255}, blue{0, 71, 128, 255}, grey{120, 120, 120, 255};
    EXPECT_NEAR(contrast(white, black), 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(contrast(blue, blue), 1.0f);
    EXPECT_FLOAT_EQ(contrast(blue, grey), contrast(grey, blue));
    // Alpha takes no part in the ratio: the same RGB with alpha 0 still gives 1.
    EXPECT_FLOAT_EQ(contrast(Color32{10, 20, 30, 255}, Color32{10, 20, 30, 0}), 1.0f);
    EXPECT_NEAR(contrast(blue, white), 9.489f, 0.001f);
}

TEST(Luminance, UsesTheLinearBranchUpToItsThreshold) {
    // At exactly the threshold the linear branch applies: the value divided by 12.92, times red's
    // 0.2126 weight.
    EXPECT_FLOAT_EQ(luminance(0.03928f, 0, 0), 0.2126f * (0.03928f / 12.92f));
    EXPECT_FLOAT_EQ(luminance(1, 1, 1), 1.0f);
    EXPECT_NEAR(luminance(0.5f, 0.5f, 0.5f), 0.21404f, 1e-5f);
}

TEST(ColorMap, IsSharedAcrossThreads) {
    const Color32 bg{1, 2, 3, 255}, fg{255, 255, 255, 255};
    // The entry is written on another thread and read on the main thread after `join`, so the map
    // is one shared instance.
    std::thread t([&] { COLOR_MAP().insert(bg, fg); });
    t.join();
    EXPECT_EQ(COLOR_MAP().get(bg), fg);
    EXPECT_FALSE(COLOR_MAP().get(Color32{9, 9, 9, 255}));
}

}  // namespace
}  // namespace trelvan::app::color_util
