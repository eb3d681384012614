/*
 * Checks how a selector, once reduced to identifier strings, turns an assignment into callbacks
 * and titles. Each test builds a GenericItemSelector over typed items, takes its nonGeneric() form
 * and then drives that through identifiers, with the empty string standing for no selection. An
 * assignment that matches an item hands the typed item back to the callback given to make(), while
 * the item-changed callback depends on whether the identifier differs from the previous one. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVRSimpleUI/GenericItemSelector.h"

namespace qvrsimpleui {
namespace {

struct Colour {
    std::string id;
    std::string name;
};

}  // namespace

// The anonymous namespace is closed around this because a specialisation has to sit in the
// namespace of its template. It must also come before the first use of GenericItemSelector with
// Colour, or the primary template would be picked.
template <>
struct SelectItemTraits<Colour> : SelectItemTraitsBase {
    static std::string title(const Colour& c) { return c.name; }
    static std::string identifier(const Colour& c) { return c.id; }
};

namespace {

// A selector over string items with every callback recorded.
struct Recorded {
    std::vector<std::string> selected;
    int changed = 0;
    int willChange = 0;
    std::shared_ptr<NonGenericItemSelector> selector;
    platform::Cancellable token;

    // Three callbacks capture this, so a Recorded has to stay where it was built: a copy or move
    // would leave them writing to the old object.
    Recorded(std::vector<std::string> items, std::optional<std::string> current) {
        auto generic = GenericItemSelector<std::string>::make(std::move(items), std::move(current), "Title",
                                                              std::nullopt, false, true,
                                                              [this](const std::string& s) { selected.push_back(s); });
        selector = generic->nonGeneric();
        selector->setItemChanged([this] { ++changed; });
        token = selector->objectWillChange().sink([this](bool) { ++willChange; });
    }
};

TEST(ItemSelector, ChangeRule) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::optional<std::string> current;
        std::string assigned;
        std::vector<std::string> selected;
        int changed;
    };
    // Selecting and changing are separate signals. From "A", assigning "A" selects without a
    // change, "B" does both, and "Z" or "" changes without selecting because no item matches.
    const std::vector<Case> cases{
        {"same identifier again selects, no change", {"A", "B"}, "A", "A", {"A"}, 0},
        {"other identifier selects and changes", {"A", "B"}, "A", "B", {"B"}, 1},
        {"unknown identifier only changes", {"A", "B"}, "A", "Z", {}, 1},
        {"clearing changes", {"A", "B"}, "A", "", {}, 1},
    };
    for (const auto& c : cases) {
        Recorded r(c.items, c.current);
        r.selector->setSelectedItemIdentifier(c.assigned);
        EXPECT_EQ(r.selected, c.selected) << c.name;
        EXPECT_EQ(r.changed, c.changed) << c.name;
        // One announcement is expected per assignment, even when the same identifier is assigned
        // again.
        EXPECT_EQ(r.willChange, 1) << c.name;
        EXPECT_EQ(r.selector->selectedItemIdentifier(), c.assigned) << c.name;
    }
}

TEST(ItemSelector, DuplicateIdentifiersReportAndTitleTheFirst) {
    std::vector<std::string> names;
    auto generic = GenericItemSelector<Colour>::make({{"r", "Red"}, {"r", "Rose"}, {"g", "Green"}}, std::nullopt,
                                                     std::nullopt, "Colour", false, false,
                                                     [&](const Colour& c) { names.push_back(c.name); });
    auto selector = generic->nonGeneric();
    EXPECT_EQ(selector->selectedItemIdentifier(), "");
    EXPECT_FALSE(selector->selectedItemTitle());
    // Two items carry "r". The lookup stops at the first, so the callback receives "Red" and the
    // title agrees with it; "Rose" cannot be reached by identifier.
    selector->setSelectedItemIdentifier("r");
    EXPECT_EQ(names, std::vector<std::string>{"Red"});
    EXPECT_EQ(selector->selectedItemTitle(), "Red");
    EXPECT_EQ(selector->inlineTitle(), "Colour");
    EXPECT_FALSE(selector->seletorTitle());
}

TEST(ItemSelector, ToggleSelection) {
    Recorded two({"A", "B"}, "A");
    two.selector->toggleSelection();
    EXPECT_EQ(two.selector->selectedItemIdentifier(), "B");
    two.selector->toggleSelection();
    EXPECT_EQ(two.selector->selectedItemIdentifier(), "A");

    // Toggling picks the first item that is not selected rather than stepping through the list: A
    // goes to B, then B goes back to A, and C is never reached.
    Recorded three({"A", "B", "C"}, "A");
    three.selector->toggleSelection();
    EXPECT_EQ(three.selector->selectedItemIdentifier(), "B");
    three.selector->toggleSelection();
    EXPECT_EQ(three.selector->selectedItemIdentifier(), "A");

    // With no other item to move to, the toggle clears the selection. That counts as a change but
    // hands no item to the selection callback.
    Recorded one({"A"}, "A");
    one.selector->toggleSelection();
    EXPECT_EQ(one.selector->selectedItemIdentifier(), "");
    EXPECT_EQ(one.changed, 1);
    EXPECT_TRUE(one.selected.empty());
}

TEST(ItemSelector, SelectedValueOutsideTheItemsHasNoTitle) {
    Recorded r({"A", "B"}, "Q");
    EXPECT_EQ(r.selector->selectedItemIdentifier(), "Q");
    EXPECT_FALSE(r.selector->selectedItemTitle());
}

TEST(ItemSelector, EachNonGenericReadIsIndependentAndKeepsTheGenericAlive) {
    std::vector<int> picked;
    auto generic = GenericItemSelector<int>::make({1, 2, 3}, 1, std::nullopt, std::nullopt, false, false,
                                                  [&](int v) { picked.push_back(v); });
    auto first = generic->nonGeneric();
    auto second = generic->nonGeneric();
    // Both selectors started from 1. Choosing 3 on the first must leave the second at 1, since
    // each holds its own selection, although they report to the same callback.
    first->setSelectedItemIdentifier("3");
    EXPECT_EQ(second->selectedItemIdentifier(), "1");
    // Drops the test's own reference, so the callback can still receive 2 below only if the second
    // selector keeps what it needs alive.
    generic.reset();
    second->setSelectedItemIdentifier("2");
    EXPECT_EQ(picked, (std::vector<int>{3, 2}));
}

}  // namespace
}  // namespace qvrsimpleui
