#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/logs/log_data.hpp"

using namespace trelvan;

namespace {

// What the columns must show: the custom values in first-set order, a later value replacing an earlier one.
struct Model {
    std::vector<std::pair<std::string, std::string>> custom;
    LineSourcePtr source;

    void set(std::string_view key, std::string_view value) {
        for (auto& [k, v] : custom)
            if (k == key) {
                v = value;
                return;
            }
        custom.emplace_back(key, value);
    }
    std::optional<std::string> get(std::string_view key) const {
        for (const auto& [k, v] : custom)
            if (k == key) return v;
        if (key == kPodCol) return source->pod;
        if (key == kContainerCol) return source->container;
        return std::nullopt;
    }
};

void expect_same(const LogColumns& columns, const Model& model, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        auto got = columns.get(key);
        auto want = model.get(key);
        ASSERT_EQ(got.has_value(), want.has_value()) << key;
        if (want) {
            EXPECT_EQ(*got, *want) << key;
        }
    }
    std::vector<std::string> names{"Container", "Pod"};
    size_t filled = !model.get(kPodCol)->empty() + !model.get(kContainerCol)->empty();
    for (const auto& [k, v] : model.custom)
        if (k != kPodCol && k != kContainerCol) {
            names.push_back(k);
            filled += !v.empty();
        }
    EXPECT_EQ(columns.names(), names);
    EXPECT_EQ(columns.size(), names.size());
    EXPECT_EQ(columns.filled(), filled);
}

}  // namespace

// Values cut out of the line's text, values from elsewhere and values read back from the columns themselves,
// set one by one and several at once in every mix: the columns always show what was set last.
TEST(LogColumns, ShowTheLastValueSetWhateverItsOrigin) {
    const std::string content = "INFO [req-1] 10.0.0.1 GET /api/v1/orders 200 - request completed";
    const std::string other = "ERROR elsewhere with a longer text than most values";
    const std::vector<std::string> keys{"Level", "Path", "Message", "Pod", "Container", "x", "y", "z", "none"};
    auto source = line_source("pod-a", "main");
    std::mt19937 rnd(7);
    for (int round = 0; round < 200; ++round) {
        LogColumns columns(source);
        Model model{{}, source};
        for (int step = 0; step < 12; ++step) {
            std::vector<std::pair<std::string_view, std::string_view>> values;
            const size_t n = 1 + rnd() % 4;
            for (size_t i = 0; i < n; ++i) {
                const std::string_view key = keys[rnd() % (keys.size() - 1)];
                std::string_view value;
                switch (rnd() % 4) {
                    case 0: {
                        const size_t at = rnd() % content.size();
                        value = std::string_view(content).substr(at, rnd() % (content.size() - at + 1));
                        break;
                    }
                    case 1:
                        value = std::string_view(other).substr(rnd() % 10, rnd() % 30);
                        break;
                    case 2:
                        value = columns.get(keys[rnd() % keys.size()]).value_or("");
                        break;
                    default:
                        value = {};
                }
                values.emplace_back(key, value);
            }
            // The model copies first: a value read from the columns may go away when they are set.
            std::vector<std::pair<std::string, std::string>> copies(values.begin(), values.end());
            if (values.size() == 1 && rnd() % 2) columns.set(values[0].first, values[0].second, content);
            else columns.set_all(values, content);
            for (const auto& [k, v] : copies) model.set(k, v);
            expect_same(columns, model, keys);
            if (HasFailure()) return;
        }
    }
}

// Values set against another text than the one the block's slices point into are copied, not misplaced.
TEST(LogColumns, AValueOfAnotherTextIsCopied) {
    const std::string line = "alpha beta";
    std::string elsewhere = "gamma delta";
    LogColumns columns(file_line_source());
    columns.set("a", std::string_view(line).substr(0, 5), line);
    columns.set("b", std::string_view(elsewhere).substr(6), elsewhere);
    columns.set("c", std::string_view(elsewhere).substr(0, 5));
    elsewhere.assign(elsewhere.size(), '#');
    EXPECT_EQ(columns.get("a"), "alpha");
    EXPECT_EQ(columns.get("b"), "delta");
    EXPECT_EQ(columns.get("c"), "gamma");
}
