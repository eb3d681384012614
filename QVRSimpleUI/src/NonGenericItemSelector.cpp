/*
 * Keeps type-erased items and the identifier of the chosen one. A toggle goes through
 * setSelectedItemIdentifier too, so both ways of choosing announce first, then store, then run the
 * callbacks.
 */
#include "QVRSimpleUI/NonGenericItemSelector.h"

#include <utility>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "KitLog.h"

namespace qvrsimpleui {

NonGenericItemSelector::NonGenericItemSelector(std::vector<AnySelectItem> items,
                                               const std::optional<AnySelectItem>& selectedItem,
                                               std::optional<std::string> seletorTitle,
                                               std::optional<std::string> inlineTitle, bool readOnly,
                                               bool allowToggle, SelectCallback didSelectItem)
    : didSelectItem_(std::move(didSelectItem)), seletorTitle_(std::move(seletorTitle)),
      inlineTitle_(std::move(inlineTitle)), readOnly_(readOnly), items_(std::move(items)),
      allowToggle_(allowToggle),
      selectedItemIdentifier_(selectedItem ? selectedItem->selectViewControllerIdentifier() : std::string()) {}

const AnySelectItem* NonGenericItemSelector::firstItem(const std::string& identifier) const {
    for (const auto& item : items_)
        if (item.selectViewControllerIdentifier() == identifier) return &item;
    return nullptr;
}

// Listeners of willChange_ still read the old identifier. An identifier that matches no item is
// stored without running didSelectItem_, while assigning the current one again does run it;
// itemChanged_ needs a real difference.
void NonGenericItemSelector::setSelectedItemIdentifier(const std::string& identifier) {
    willChange_.send(true);
    const std::string old = std::exchange(selectedItemIdentifier_, identifier);
    if (const AnySelectItem* item = firstItem(identifier); item && didSelectItem_) {
        const AnySelectItem copy = *item;  // the callback may rebuild what holds this selector
        didSelectItem_(copy);
    }
    if (old != identifier) {
        // Called through a copy, so a callback that installs another one does not destroy itself
        // while running.
        auto changed = itemChanged_;
        changed();
    }
}

// Takes the first item that differs from the selection: with a and b it swaps them, with a, b and
// c it goes from c to a. When no item differs, as with a single selected one, the selection is
// cleared.
void NonGenericItemSelector::toggleSelection() {
    for (const auto& item : items_) {
        if (item.selectViewControllerIdentifier() != selectedItemIdentifier_) {
            setSelectedItemIdentifier(item.selectViewControllerIdentifier());
            return;
        }
    }
    setSelectedItemIdentifier(std::string());
}

std::optional<std::string> NonGenericItemSelector::selectedItemTitle() const {
    if (const AnySelectItem* item = firstItem(selectedItemIdentifier_)) return item->selectViewControllerTitle();
    return std::nullopt;
}

namespace detail {
void logSelectorItems(const std::vector<AnySelectItem>& items) {
    std::string text = "[QVRSimpleUI/SelectViewController] [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + items[i].selectViewControllerTitle() + "\"";
    }
    text += "]";
    detail::kitLog().info(text);
}
}  // namespace detail

}  // namespace qvrsimpleui
