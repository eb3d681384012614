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
    // Values that are their keys, one then given another value and back,
    // and entries longer than a block, between which others go.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                          {"\n", std::string(70000, 'v')},
                                                          {std::string("\xc3\xa4\0z", 4), "+49"},
                                                          {"+49 30 1", "+49 30 1"},
                                                          {"+49 30 2", "+49 30 2"},
                                                          {"+49 30 2", "+49 30 20"},
                                                          {std::string(200000, 'k'), std::string(200000, 'k')},
                                                          {"030 1", "+49 30 1"},
                                                          {"+49 30 2", "+49 30 2"},
                                                          {"\n\n", std::string(65530, 'w')},
                                                          {"030 2", "+49 30 2"}}) {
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

// A normaliser's map of many numbers, most of them already normal as the
// PBX's lists give them: each held in about its characters, once for an
// entry whose value is its key. With one doubled block and the text of
// each such entry twice it held 59 bytes an entry (27 now).
TEST(CompactStringMapTest, ManyNumbersHoldAboutTheirCharacters) {
    CompactStringMap compact;
    constexpr int kCount = 150000;
    std::size_t characters = 0;
    for (int i = 0; i < kCount; ++i) {
        const std::string normal = "+49 30 " + std::to_string(7000000 + i);
        const std::string key = i % 3 == 0 ? "030 " + std::to_string(7000000 + i) : normal;
        characters += key.size() + (key == normal ? 0 : normal.size());
        ASSERT_TRUE(compact.set(key, normal));
    }
    ASSERT_EQ(compact.size(), std::size_t(kCount));
    EXPECT_EQ(compact.get("+49 30 7000001"), "+49 30 7000001");
    EXPECT_EQ(compact.get("030 7000000"), "+49 30 7000000");
    const double perEntry = double(compact.heldBytes()) / kCount;
    // Two length bytes and a slot of the table (about 10 bytes at its
    // emptiest) beside the characters.
    EXPECT_LT(perEntry, double(characters) / kCount + 14.0) << "characters " << double(characters) / kCount;
}

}  // namespace
