// The normaliser's compact map against a plain map: growth, keys assigned
// again (with the dropped entries compacted away), long and odd texts, and
// its entries in key order.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../../../framework/Contacts/CompactStringMap.h"

namespace {

using framework::contacts::CompactStringMap;
using framework::contacts::StringMap;

TEST(CompactStringMapTest, AnswersAsAPlainMapThroughGrowthAndReassignment) {
    CompactStringMap compact;
    StringMap plain;
    std::mt19937 random(7);
    // Few distinct keys, so most writes assign a key again and the dropped
    // entries are compacted many times; lengths cross the one-byte length.
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "030 " + std::to_string(random() % 3000);
        const std::string value = std::string(random() % 300, 'x') + std::to_string(i);
        ASSERT_TRUE(compact.set(key, value));
        plain.insert_or_assign(key, value);
    }
    for (const auto& [key, value] : StringMap{{"", ""}, {"\n", std::string(70000, 'v')}, {std::string("\xc3\xa4\0z", 4), "+49"}}) {
        ASSERT_TRUE(compact.set(key, value));
        plain.insert_or_assign(key, value);
    }
    EXPECT_EQ(compact.size(), plain.size());
    EXPECT_EQ(compact.toMap(), plain);
    std::vector<std::pair<std::string, std::string>> inOrder;
    compact.forEachInKeyOrder([&](std::string_view key, std::string_view value) { inOrder.emplace_back(key, value); });
    const std::map<std::string, std::string> sorted(plain.begin(), plain.end());
    EXPECT_EQ(inOrder, (std::vector<std::pair<std::string, std::string>>(sorted.begin(), sorted.end())));
    for (const auto& [key, value] : plain) EXPECT_EQ(compact.get(key), value) << key;
    EXPECT_EQ(compact.get("030 3000"), std::nullopt);
    EXPECT_EQ(CompactStringMap().get(""), std::nullopt);
    EXPECT_EQ(CompactStringMap(plain).toMap(), plain);
}

}  // namespace
