#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/logs/log_list.hpp"

using trelvan::BlockList;

namespace {

// Inserts `count` values into both `list` and `expected` at the same places: every `append_every`-th at the
// end, the others anywhere. Value i is `sign * i`.
void insert_randomly(BlockList<int>& list, std::vector<int>& expected, int count, int append_every, int sign,
                     std::mt19937& rng) {
    for (int i = 0; i < count; ++i) {
        const size_t at = (i % append_every == 0) ? expected.size() : rng() % (expected.size() + 1);
        list.insert_at(at, sign * i);
        expected.insert(expected.begin() + std::ptrdiff_t(at), sign * i);
    }
}

}  // namespace

// Random inserts, appends and walks agree with a plain vector across many block splits.
TEST(BlockList, MatchesAVectorUnderRandomInsertsAcrossSplits) {
    BlockList<int> list;
    std::vector<int> expected;
    std::mt19937 rng(7);
    insert_randomly(list, expected, 40000, 3, 1, rng);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i += 97) ASSERT_EQ(list[i], expected[i]) << i;
    EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
    EXPECT_EQ(list.front(), expected.front());
    EXPECT_EQ(list.back(), expected.back());

    // Iterators walk both ways across block edges and jump like a vector's.
    auto it = list.begin() + 5000;
    EXPECT_EQ(*it, expected[5000]);
    for (int k = 0; k < 4999; ++k) --it;
    EXPECT_EQ(*it, expected[1]);
    auto back = list.end();
    --back;
    EXPECT_EQ(*back, expected.back());
    EXPECT_EQ(list.end() - list.begin(), std::ptrdiff_t(expected.size()));
    auto inserted = list.insert(list.begin() + 3, -1);
    EXPECT_EQ(*inserted, -1);
    EXPECT_EQ(list[3], -1);
    EXPECT_EQ(list[4], expected[3]);

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ((BlockList<int>{1, 2}), (BlockList<int>{1, 2}));
    EXPECT_NE((BlockList<int>{1, 2}), (BlockList<int>{2, 1}));
}

// Cutting at any place, block edges included, leaves a list that still inserts and walks like a vector.
TEST(BlockList, CutMovesTheTailOutAndLeavesAWorkingList) {
    for (size_t at : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(9000), size_t(12000)}) {
        SCOPED_TRACE(at);
        BlockList<int> list;
        std::vector<int> expected;
        std::mt19937 rng(3);
        insert_randomly(list, expected, 12000, 2, 1, rng);
        std::vector<int> tail{-7};
        list.cut(at, tail);
        ASSERT_EQ(list.size(), at);
        ASSERT_EQ(tail.size(), 1 + expected.size() - at);
        EXPECT_TRUE(std::equal(tail.begin() + 1, tail.end(), expected.begin() + std::ptrdiff_t(at), expected.end()));
        expected.resize(at);
        insert_randomly(list, expected, 9000, 2, -1, rng);
        EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
        if (!expected.empty()) {
            EXPECT_EQ(list.back(), expected.back());
        }
    }
}

// Values placed at non-decreasing places of the list as it was, many in one block, some at one place and
// some at the end, leave the list a vector would; the blocks they swelled are cut back and the list
// goes on inserting and walking like a vector.
TEST(BlockList, InsertSortedPlacesValuesAsAVectorWould) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::mt19937 rng(round);
        BlockList<int> list;
        std::vector<int> expected;
        insert_randomly(list, expected, 3000 + 3000 * (round % 4), 2, 1, rng);
        std::vector<size_t> at;
        const size_t n = 1 + rng() % (round % 5 == 0 ? 20000 : 300);
        const size_t lo = rng() % (expected.size() + 1);
        for (size_t i = 0; i < n; ++i)
            at.push_back(i % 7 == 0 ? expected.size() : lo + rng() % (expected.size() + 1 - lo));
        std::sort(at.begin(), at.end());
        std::vector<int> values;
        for (size_t i = 0; i < n; ++i) values.push_back(-1 - int(i));
        // From the last to the first, each value goes before the entries that followed its place.
        for (size_t i = n; i-- > 0;) expected.insert(expected.begin() + std::ptrdiff_t(at[i]), values[i]);
        list.insert_sorted(at, values);
        EXPECT_TRUE(values.empty());
        ASSERT_EQ(list.size(), expected.size());
        ASSERT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
        for (size_t i = 0; i < expected.size(); i += 31) ASSERT_EQ(list[i], expected[i]) << i;
        insert_randomly(list, expected, 2000, 3, 1, rng);
        ASSERT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
    }
}

// Blocks of any size (empty ones, and longer than a block) appended whole, then appends and inserts as ever: the
// list still walks, indexes and grows like a vector.
TEST(BlockList, AppendedBlocksOfAnySizeWorkLikeAVector) {
    BlockList<int> list;
    std::vector<int> expected;
    int next = 0;
    for (size_t size : {size_t(3), size_t(0), size_t(10000), size_t(1), size_t(4096), size_t(0), size_t(77)}) {
        std::vector<int> block;
        for (size_t i = 0; i < size; ++i) block.push_back(next++);
        expected.insert(expected.end(), block.begin(), block.end());
        list.append_block(std::move(block));
        list.push_back(next);
        expected.push_back(next++);
    }
    std::mt19937 rng(3);
    insert_randomly(list, expected, 3000, 4, -1, rng);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << i;
    EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end()));
    auto back = list.end();
    --back;
    EXPECT_EQ(*back, expected.back());
}
