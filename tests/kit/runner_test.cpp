/*
 * Tests Runner, which creates the application through a factory, calls its update every frame,
 * saves it to storage on a timer and at shutdown, and reports writes that fail. CountingApp counts
 * each call and writes a "config" value that changes with each save. The fixture gives each test
 * its own storage directory and an ImGui harness whose repainter deadlines some tests read. Frames
 * are run at explicit time points, so save timing is checked without waiting for it.
 */
#include "kit/runner.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/settings/storage.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::kit {
namespace {

using namespace std::chrono_literals;

struct CountingApp : App {
    int updates = 0, saves = 0, exits = 0;
    bool keep_memory = false;
    void update(Context&, Frame&) override { ++updates; }
    void save(storage::Storage& s) override {
        ++saves;
        // The value names the save that wrote it, so a reopened store shows which save reached the
        // file.
        s.set("config", "saved " + std::to_string(saves));
    }
    bool persist_toolkit_memory() const override { return keep_memory; }
    void on_exit() override { ++exits; }
    void on_save_failed(const std::string& message) override { failures.push_back(message); }
    std::vector<std::string> failures;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name go into the directory name, so no two tests share a
        // directory. remove_all clears anything left from an earlier run before the store opens.
        dir_ = std::filesystem::temp_directory_path() /
               ("trelvan_runner_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        store_ = storage::Storage::open(dir_);
    }
    void TearDown() override {
        // The writer thread may still be renaming its last file into place.
        store_->wait_for_writes();
        std::filesystem::remove_all(dir_);
    }

    // The raw pointer is taken before the unique_ptr is handed to the runner, so it stays usable
    // only while the runner keeps that object.
    static CountingApp* create(Runner& runner, Clock::time_point at) {
        CountingApp* app = nullptr;
        runner.create(
            [&](CreationContext&) {
                auto a = std::make_unique<CountingApp>();
                app = a.get();
                return a;
            },
            at);
        return app;
    }

    std::filesystem::path dir_;
    std::shared_ptr<storage::Storage> store_;
    testing::ImGuiHarness h_;
};

TEST_F(RunnerTest, SavesOnTheFirstFrameMoreThanThirtySecondsAfterThePreviousSave) {
    Runner runner(h_.ctx, store_);
    const auto t0 = Clock::now();
    CountingApp* app = create(runner, t0);
    // The creation time t0 counts as the previous save. At 30 s nothing saves, because the gap
    // must be more than 30 s. 31 s saves, 40 s and 61 s do not (61 − 31 = 30), and 62 s saves
    // again.
    const std::pair<std::chrono::seconds, int> frames[] = {{1s, 0}, {30s, 0}, {31s, 1}, {40s, 1}, {61s, 1}, {62s, 2}};
    for (auto [at, saves] : frames) {
        runner.run_frame(FrameInput{}, t0 + at);
        EXPECT_EQ(app->saves, saves) << "frame at " << at.count() << " s";
    }
    // update runs in every frame, whether or not that frame saved.
    EXPECT_EQ(app->updates, 6);
}

// An idle window draws no frame of its own: a frame that did not save asks for one at the save deadline, the
// saving frame for none.
TEST_F(RunnerTest, AFrameBeforeTheDeadlineAsksForTheSavingFrame) {
    Runner runner(h_.ctx, store_);
    const auto t0 = Clock::now();
    CountingApp* app = create(runner, t0);
    const Repainter& repainter = h_.ctx.repainter();
    // Earlier deadlines are cleared so the deadline read next comes from this frame.
    repainter.clear_deadline_until(Clock::now() + 1h);
    runner.run_frame(FrameInput{}, t0 + 5s);
    ASSERT_TRUE(repainter.deadline());
    // A frame at 5 s leaves 25 s until the save is due. The wait is measured against the real
    // clock, so it falls between 24 s and 25 s plus 10 ms of slack.
    const auto wait = *repainter.deadline() - Clock::now();
    EXPECT_GT(wait, 24s);
    EXPECT_LE(wait, 25s + 10ms);

    repainter.clear_deadline_until(Clock::now() + 1h);
    runner.run_frame(FrameInput{}, t0 + 31s);
    EXPECT_EQ(app->saves, 1);
    EXPECT_FALSE(repainter.deadline());
}

// A save that cannot reach the file is told to the application once, with the file and the reason, and wakes
// the window for it.
TEST_F(RunnerTest, AFailedSaveIsToldOnceWithItsFileAndReason) {
    // A directory at the file's path makes every write fail.
    std::filesystem::create_directories(dir_ / "app.ron");  // the file's place is taken
    Runner runner(h_.ctx, store_);
    const auto t0 = Clock::now();
    CountingApp* app = create(runner, t0);
    const Repainter& repainter = h_.ctx.repainter();
    for (int round = 1; round <= 2; ++round) {
        runner.run_frame(FrameInput{}, t0 + std::chrono::seconds(31 * round));
        // Writes run on the writer thread, so the failure is only known after waiting for them.
        store_->wait_for_writes();
        // Only the first failure must wake the window; the second round's request is not required.
        EXPECT_TRUE(repainter.take_request() || round == 2);
        runner.run_frame(FrameInput{}, t0 + std::chrono::seconds(31 * round + 1));
    }
    EXPECT_EQ(app->saves, 2);
    // Two saves but one message: the repeated failure is not told again.
    EXPECT_EQ(app->failures,
              (std::vector<std::string>{"Failed to write " + (dir_ / "app.ron").string() + ": Is a directory"}));
}

TEST_F(RunnerTest, ClosingSavesOnceMoreWithTheWindowGeometry) {
    {
        Runner runner(h_.ctx, store_);
        runner.create([](CreationContext&) { return std::make_unique<CountingApp>(); });
        runner.run_frame(FrameInput{});
        runner.shutdown(WindowGeometry{1200, 700, 5, 6});
        EXPECT_EQ(runner.saves(), 1u);
        EXPECT_EQ(runner.app(), nullptr);
    }
    auto reopened = storage::Storage::open(dir_);
    EXPECT_EQ(reopened->get("config"), "saved 1");
    // A missing key becomes empty text, which parse rejects, so ASSERT_TRUE also catches an absent
    // geometry.
    auto g = WindowGeometry::parse(reopened->get(kWindowKey).value_or(""));
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->width, 1200);
    EXPECT_FLOAT_EQ(g->height, 700);
    EXPECT_FALSE(reopened->get(kToolkitMemoryKey)) << "the application keeps no toolkit memory";
}

TEST_F(RunnerTest, WithoutStorageNothingIsSaved) {
    Runner runner(h_.ctx, nullptr);
    CountingApp* app = nullptr;
    const auto t0 = Clock::now();
    runner.create(
        [&](CreationContext& cc) {
            EXPECT_EQ(cc.storage, nullptr);
            auto a = std::make_unique<CountingApp>();
            app = a.get();
            return a;
        },
        t0);
    // 45 s is past the save interval, yet nothing saves without storage.
    runner.run_frame(FrameInput{}, t0 + 45s);
    EXPECT_EQ(app->saves, 0);
    runner.shutdown(std::nullopt);
    EXPECT_EQ(runner.saves(), 0u);
}

TEST(WindowGeometry, ReadsWhatItWritesAndRejectsOtherText) {
    // A fractional width and a negative position must survive the round trip.
    WindowGeometry g{1234.5f, 678, -20, 30};
    auto back = WindowGeometry::parse(g.to_text());
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->width, 1234.5f);
    EXPECT_FLOAT_EQ(back->x, -20);
    // Rejected are empty text, text of another form, a zero or NaN size, and text cut short.
    for (const char* bad : {"", "garbage", "(inner_size: (0, 800), outer_position: (0, 0))",
                            "(inner_size: (nan, 800), outer_position: (0, 0))", "(inner_size: (10, 10)"})
        EXPECT_FALSE(WindowGeometry::parse(bad)) << bad;
}

}  // namespace
}  // namespace trelvan::kit
