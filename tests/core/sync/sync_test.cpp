#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/regex.hpp"
#include "core/sync/async.hpp"
#include "core/sync/channel.hpp"
#include "core/sync/parallel.hpp"

using namespace trelvan;
using namespace std::chrono_literals;

TEST(Channel, BoundedSendWaitsUntilReceiverTakesAChunk) {
    auto [tx, rx] = bounded_channel<int>(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
    std::atomic<bool> sent{false};
    std::thread t([&, tx = tx] {
        ASSERT_TRUE(tx.send(3));
        sent = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(tx.len(), 3u);
    std::vector<int> got;
    EXPECT_EQ(rx.try_recv_chunk(got, 2), 2u);
    t.join();
    EXPECT_TRUE(sent.load());
    rx.try_recv_chunk(got, 10);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

// A message that stands for several (a batch) takes that many places of the channel.
struct Bundle {
    size_t n;
};
template <>
struct trelvan::ChannelWeight<Bundle> {
    static size_t of(const Bundle& b) { return b.n; }
};

TEST(Channel, ABatchTakesOnePlacePerItemAndAChunkCountsItems) {
    auto [tx, rx] = bounded_channel<Bundle>(10);
    ASSERT_TRUE(tx.try_send(Bundle{6}));
    EXPECT_EQ(tx.len(), 6u);
    EXPECT_FALSE(tx.try_send(Bundle{5}));  // 11 places: no room
    ASSERT_TRUE(tx.try_send(Bundle{4}));
    EXPECT_EQ(rx.len(), 10u);

    std::atomic<bool> sent{false};
    std::thread t([&, tx = tx] {
        ASSERT_TRUE(tx.send(Bundle{3}));  // waits until three places are free
        sent = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent.load());
    std::vector<Bundle> got;
    EXPECT_EQ(rx.try_recv_chunk(got, 5), 1u);  // the first batch alone is more than 5 places: it comes alone
    t.join();
    EXPECT_EQ(tx.len(), 7u);
    EXPECT_EQ(rx.try_recv_chunk(got, 7), 2u);
    EXPECT_EQ(tx.len(), 0u);
    ASSERT_TRUE(tx.try_send(Bundle{25}));  // heavier than the whole channel: goes when it is empty
    EXPECT_FALSE(tx.try_send(Bundle{1}));
    std::vector<size_t> sizes;
    for (const auto& b : got) sizes.push_back(b.n);
    EXPECT_EQ(sizes, (std::vector<size_t>{6, 4, 3}));
}

TEST(Channel, SendFailsOnceReceiverIsGoneAndReceiverSeesNoSenders) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread blocked([tx = tx] { EXPECT_FALSE(tx.send(2)); });  // waits on the full channel
    std::this_thread::sleep_for(20ms);
    rx.close();
    blocked.join();
    EXPECT_FALSE(tx.send(3));

    auto [tx2, rx2] = unbounded_channel<int>();
    ASSERT_TRUE(tx2.send(7));
    { auto drop = std::move(tx2); }
    EXPECT_TRUE(rx2.senders_gone());
    EXPECT_EQ(rx2.recv(), 7);
    EXPECT_EQ(rx2.recv(), std::nullopt);
}

TEST(Async, StopSignalWakesSleepersAndPromisesDeliver) {
    StopSignal stop;
    std::thread t([stop] { EXPECT_TRUE(stop.wait_for(10s)); });
    std::this_thread::sleep_for(10ms);
    const auto start = std::chrono::steady_clock::now();
    (void)stop.raise();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    Runtime rt(2);
    auto p = rt.spawn_async([] { return 42; });
    ASSERT_TRUE(p.wait_for(2000ms));
    EXPECT_EQ(*p.peek(), 42);
    EXPECT_EQ(p.take(), 42);
    EXPECT_EQ(p.take(), std::nullopt);

    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i) rt.spawn_blocking([&] { ran++; });
    EXPECT_TRUE(rt.wait_idle(2000ms));
    EXPECT_EQ(ran.load(), 4);
}

// The calling thread's own work runs once, on that thread, and every index of the range is done exactly
// once, whatever the range's size against the slice.
TEST(Parallel, WorkBesideTheSlicesRunsOnTheCallerAndEveryIndexOnce) {
    for (size_t n : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(5000), size_t(100000)}) {
        std::vector<std::atomic<int>> done(n);
        int own_runs = 0;
        std::thread::id own_thread;
        parallel_for_beside(
            n, 256,
            [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) done[i].fetch_add(1);
            },
            [&] {
                ++own_runs;
                own_thread = std::this_thread::get_id();
            });
        EXPECT_EQ(own_runs, 1) << n;
        EXPECT_EQ(own_thread, std::this_thread::get_id()) << n;
        size_t wrong = 0;
        for (const auto& d : done) wrong += d.load() != 1;
        EXPECT_EQ(wrong, 0u) << n;
    }
}

TEST(Async, StopSignalWakeDescriptorPollsReadableOnceRaised) {
    for (bool raised_first : {false, true}) {
        StopSignal stop;
        if (raised_first) (void)stop.raise();
        const int fd = stop.wake_fd();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(stop.wake_fd(), fd);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), raised_first ? 1 : 0);
        if (!raised_first) {
            std::thread t([&] { EXPECT_EQ(::poll(&p, 1, 10000), 1); });
            (void)stop.raise();
            t.join();
        }
    }
}

namespace {
size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
}  // namespace

// The helper threads match a pattern each with a copy of its own, and those copies (the engine's automaton
// grows to megabytes for a complex pattern) go when the pattern goes, while the helpers live on.
TEST(Parallel, HelpersCopiesOfAPatternGoWithIt) {
    std::mt19937 rng(7);
    std::string text(1 << 20, 'a');
    for (auto& c : text) c = char('a' + rng() % 20);
    const std::vector<std::string> texts(64, text);
    parallel_for(texts.size(), 1, [](size_t, size_t) {});  // the helpers are there before the count
    const size_t before = heap_in_use();
    {
        const Regex pattern = Regex::must("[a-j][^p-t]{14}z");
        parallel_for(texts.size(), 1, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) (void)pattern.is_match(texts[i]);
        });
    }
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + (size_t(1) << 20)) << "before " << before << ", after " << after;
}
