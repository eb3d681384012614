/*
 * Checks a list that keeps its newest entries within a weight bound and reports those it lets go.
 * put() adds an entry as the newest and returns its slot, or nothing when the entry alone is over
 * the bound; touch() uses a slot to make its entry the newest again. A table covers single rules,
 * a long pseudo-random run compares the list with a simple deque, and a last test covers
 * searching. Slots are used throughout to check that a kept entry can still be found after others
 * have come and gone.
 */
#include "platform/RecentFirstList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {
// Its own names: the test shares a unity source with others.
namespace recentfirst {

// An entry is a name and its weight.
struct Item {
    char name = '?';
    std::size_t weight = 0;
};

// Tells the list what an entry weighs. With every weight at 1 the bound is a plain count; with
// larger ones it works like a byte limit.
struct ItsWeight {
    std::size_t operator()(const Item& item) const { return item.weight; }
};

using List = platform::RecentFirstList<Item, ItsWeight>;

std::string newestFirst(const List& list) {
    std::string names;
    list.forEachNewestFirst([&](const Item& item) { names.push_back(item.name); });
    return names;
}

// Rows: the bound, the steps (a capital letter with its weight puts it in,
// a small letter touches what it names), then the list newest first, what
// it weighs and what was let go, oldest first.
TEST(RecentFirstList, KeepsTheNewestWithinItsBound) {
    struct Step {
        char name;
        // Left at 0 and unused for touch steps, which give only a letter.
        std::size_t weight = 0;
    };
    struct Case {
        const char* what;
        std::size_t bound;
        std::vector<Step> steps;
        std::string kept;
        std::size_t weight;
        std::string letGo;
    };
    // Worked through for the row with 4, 4 and 6 under 10: C brings the total to 14, letting A go
    // leaves 10, which fits, so B stays. In the row that touches A, B has become the oldest: 7 + 5
    // is 12, B leaves 11, still too much, so A goes too and letGo reads "BA".
    const Case cases[] = {
        {"a count: the oldest goes", 3, {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}}, "DCB", 3, "A"},
        {"a touched entry counts as the newest", 3, {{'A', 1}, {'B', 1}, {'C', 1}, {'a'}, {'D', 1}}, "DAC", 3, "B"},
        {"touching the newest changes nothing", 2, {{'A', 1}, {'B', 1}, {'b'}, {'C', 1}}, "CB", 2, "A"},
        {"bytes: only as many go as make room", 10, {{'A', 4}, {'B', 4}, {'C', 6}}, "CB", 10, "A"},
        {"bytes: one as heavy as the bound lets all go", 10, {{'A', 4}, {'B', 4}, {'C', 10}}, "C", 10, "AB"},
        {"over the bound: not kept, nothing let go", 10, {{'A', 4}, {'B', 11}}, "A", 4, ""},
        {"a light one stays while the heavier older one goes", 10, {{'A', 6}, {'B', 1}, {'C', 5}}, "CB", 6, "A"},
        {"what goes follows age, not weight", 10, {{'A', 6}, {'B', 1}, {'a'}, {'C', 5}}, "C", 5, "BA"},
        {"a weightless entry weighs one, so it goes in its turn", 2, {{'A', 1}, {'B', 0}, {'C', 0}}, "CB", 2, "A"},
        {"weightless entries do not pile up past the bound", 2, {{'A', 0}, {'B', 0}, {'C', 0}, {'D', 0}}, "DC", 2, "AB"},
        {"slots let go are used again", 2, {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}, {'c'}, {'E', 1}}, "EC", 2, "ABD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List list(c.bound);
        // One place per letter, holding the slot its last put returned. It stays empty when put()
        // refuses the entry, as with B weighing 11 under a bound of 10.
        std::vector<std::optional<List::Slot>> slots(26);
        std::string letGo;
        for (const auto& step : c.steps) {
            // Small letters come after the capitals in ASCII, so one comparison tells a touch from
            // a put.
            if (step.name >= 'a') {
                ASSERT_TRUE(slots[step.name - 'a']);
                list.touch(*slots[step.name - 'a']);
                continue;
            }
            slots[step.name - 'A'] =
                list.put(Item{step.name, step.weight}, [&](Item&& old) { letGo.push_back(old.name); });
        }
        EXPECT_EQ(newestFirst(list), c.kept);
        EXPECT_EQ(list.size(), c.kept.size());
        EXPECT_EQ(list.weight(), c.weight);
        EXPECT_EQ(letGo, c.letGo);
        // A kept entry's slot must still lead to it after later puts have let others go and used
        // their slots again.
        for (char name : c.kept) {
            ASSERT_TRUE(slots[name - 'A']);
            EXPECT_EQ(list.at(*slots[name - 'A']).name, name);
        }
    }
}

// Many puts and touches against a plain model of the list: the order, the
// weight and the slots stay true, and a full count-bound list never takes
// more slots than its bound.
TEST(RecentFirstList, FollowsAPlainModelThroughManySteps) {
    // Weights are 1 + random() % heaviest: with 1 each entry weighs 1 and the bound is a count of
    // 20, with 7 they run from 1 to 7.
    for (const std::size_t heaviest : {std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(heaviest == 1 ? "a count" : "weights");
        const std::size_t bound = 20;
        List list(bound);
        std::deque<std::pair<Item, List::Slot>> model;  // newest first
        // A fixed seed repeats the same steps in every run, so a failing step number can be
        // reached again.
        std::mt19937 random(42);
        std::size_t highestSlot = 0;
        for (int step = 0; step < 5000; ++step) {
            if (!model.empty() && random() % 3 == 0) {
                const auto at = random() % model.size();
                // Copied before the erase, which would leave a reference into the deque dangling.
                const auto touched = model[at];
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                model.push_front(touched);
                list.touch(touched.second);
            } else {
                const Item item{static_cast<char>('A' + step % 26), 1 + random() % heaviest};
                std::size_t weighs = item.weight;
                for (const auto& kept : model) weighs += kept.first.weight;
                std::vector<char> expectedGone;
                // Lets go from the oldest end until the new entry fits. With 18 kept and 5 coming
                // the total is 23; a back entry of 2 leaves 21, so one more must go. The loop ends
                // before the model runs empty, because a new entry weighs at most 7.
                while (weighs > bound) {
                    weighs -= model.back().first.weight;
                    expectedGone.push_back(model.back().first.name);
                    model.pop_back();
                }
                std::vector<char> gone;
                const auto slot = list.put(item, [&](Item&& old) { gone.push_back(old.name); });
                // No entry here is heavier than the bound, so put() has no reason to refuse one.
                ASSERT_TRUE(slot);
                ASSERT_EQ(gone, expectedGone) << "at step " << step;
                model.emplace_front(item, *slot);
                highestSlot = std::max<std::size_t>(highestSlot, *slot);
            }
            std::string expected;
            std::size_t weighs = 0;
            for (const auto& kept : model) {
                expected.push_back(kept.first.name);
                weighs += kept.first.weight;
                ASSERT_EQ(list.at(kept.second).name, kept.first.name);
            }
            ASSERT_EQ(newestFirst(list), expected) << "at step " << step;
            ASSERT_EQ(list.weight(), weighs);
        }
        // Every entry weighs at least 1, so at most 20 are held at once. Staying below 20 over
        // thousands of puts shows that freed slots are used again.
        EXPECT_LT(highestSlot, bound) << "no more slots than entries at once";
        list.clear();
        EXPECT_EQ(list.size(), 0u);
        EXPECT_EQ(list.weight(), 0u);
        EXPECT_EQ(newestFirst(list), "");
    }
}

TEST(RecentFirstList, FindsTheNewestThatMatches) {
    List list(10);
    const auto a = list.put(Item{'A', 1});
    const auto b = list.put(Item{'B', 2});
    ASSERT_TRUE(list.put(Item{'C', 1}));
    ASSERT_TRUE(a && b);
    const auto heavy = list.findNewestFirst([](const Item& item) { return item.weight == 2; });
    ASSERT_TRUE(heavy);
    EXPECT_EQ(*heavy, *b);
    const auto light = [](const Item& item) { return item.weight == 1; };
    ASSERT_TRUE(list.findNewestFirst(light));
    EXPECT_EQ(list.at(*list.findNewestFirst(light)).name, 'C');
    // A and C both weigh 1 and C was newer. Touching A moves it ahead, so the same search now
    // gives A's slot.
    list.touch(*a);
    EXPECT_EQ(list.findNewestFirst(light), a);
    EXPECT_FALSE(list.findNewestFirst([](const Item& item) { return item.name == 'Z'; }));
}

}  // namespace recentfirst
}  // namespace
