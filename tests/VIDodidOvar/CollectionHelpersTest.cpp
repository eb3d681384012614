/*
 * Pins the results of the small list helpers, the degree conversions and the build configuration
 * value. remove is judged by the list it edits in place, the other list helpers by what they
 * return. Empty input and absent values are covered alongside the normal case, because callers get
 * an unchanged or empty result there and no error.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "VIDodidOvar/AppConfiguration.h"
#include "VIDodidOvar/CollectionHelpers.h"

namespace vidodidovar {
namespace {

struct Item {
    std::string key;
    int rank;
};

TEST(CollectionHelpers, RemoveTakesOnlyTheFirstEqualElement) {
    std::vector<int> list{1, 2, 1};
    remove(list, std::optional<int>(1));
    EXPECT_EQ(list, (std::vector<int>{2, 1}));
    // An empty optional and a value that is not in the list both leave the list as it was.
    remove(list, std::optional<int>());
    remove(list, std::optional<int>(3));
    EXPECT_EQ(list, (std::vector<int>{2, 1}));
}

TEST(CollectionHelpers, GroupingKeepsListOrderWithinEachKey) {
    auto groups = dictionary(std::vector<int>{1, 2, 3, 4}, [](int v) { return v % 2 == 0; });
    EXPECT_EQ(groups[true], (std::vector<int>{2, 4}));
    EXPECT_EQ(groups[false], (std::vector<int>{1, 3}));
    EXPECT_TRUE(dictionary(std::vector<int>{}, [](int v) { return v; }).empty());
}

TEST(CollectionHelpers, RemoveDuplicatesKeepsTheFirstOfEachKey) {
    // Two items share "k1", so the rank shows which one survived: 1 is the first, 3 would be the
    // later one.
    std::vector<Item> items{{"k1", 1}, {"k2", 2}, {"k1", 3}};
    auto unique = removeDuplicates(items, &Item::key);
    ASSERT_EQ(unique.size(), 2u);
    EXPECT_EQ(unique[0].rank, 1);
    EXPECT_EQ(unique[1].rank, 2);
}

TEST(CollectionHelpers, SortedByMemberAndSmallHelpers) {
    std::vector<Item> items{{"b", 3}, {"a", 1}, {"c", 2}};
    // Ranks 3, 1, 2 must come out as a, c, b.
    auto byRank = sorted(items, &Item::rank);
    EXPECT_EQ(byRank[0].key, "a");
    EXPECT_EQ(byRank[2].key, "b");
    EXPECT_TRUE(sorted(std::vector<Item>{}, &Item::rank).empty());
    EXPECT_EQ(appending(std::vector<int>{1}, 2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(isIn(2, std::vector<int>{1, 2}));
    EXPECT_FALSE(isIn(2, std::vector<int>{}));
    EXPECT_DOUBLE_EQ(radiansFromDegree(180), std::numbers::pi);
    EXPECT_DOUBLE_EQ(grad(90), std::numbers::pi / 2);
}

TEST(AppConfigurationTest, DesktopBuildIsNeverDebug) {
    EXPECT_NE(currentAppConfiguration(), AppConfiguration::debug);
    EXPECT_EQ(currentAppConfiguration(), currentAppConfiguration());
}

}  // namespace
}  // namespace vidodidovar
