#pragma once
// The options of a choice card: a display title and an identifier; two
// options are the same option when their identifiers are equal.

#include <functional>
#include <string>

namespace app {

struct SimpleSelectableCardItem {
    std::string cardTitle;
    std::string identifier;
    std::function<void()> actionBlock;

    const std::string& displayTitle() const { return cardTitle; }
    bool sameOption(const SimpleSelectableCardItem& other) const { return identifier == other.identifier; }
};

// What SelectCardPage asks of its options.
template <class Item>
concept SelectableCardItem = requires(const Item& item) {
    { item.displayTitle() } -> std::convertible_to<std::string>;
    { item.identifier } -> std::convertible_to<std::string>;
};

}  // namespace app
