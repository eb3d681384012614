/*
 * Bridges a typed list of choices to the type-erased selector that a table row holds. Values go in
 * through make(), are wrapped one by one as AnySelectItem in nonGeneric(), and a later pick comes
 * back through the closure built there, which unwraps it for the typed handler. The pick is not
 * stored here, so rows built from one object share its handler but not their selection.
 */
#pragma once
// A single choice among values of one type V (V has SelectItemTraits).
// Immutable; nonGeneric() builds a new, independent shared selector on every
// call, starting from selectedItem. That selector's callback hands values of
// type V to onSelect and keeps this selector alive; others are ignored.

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QVRSimpleUI/NonGenericItemSelector.h"
#include "QVRSimpleUI/SelectViewControllerItem.h"

namespace qvrsimpleui {
namespace detail {
// Writes the kit's "[QVRSimpleUI/SelectViewController] <items>" line.
void logSelectorItems(const std::vector<AnySelectItem>& items);
}  // namespace detail

template <class V>
class GenericItemSelector : public std::enable_shared_from_this<GenericItemSelector<V>> {
public:
    using Ptr = std::shared_ptr<GenericItemSelector>;

    static Ptr make(std::vector<V> items, std::optional<V> selectedItem, std::optional<std::string> selectorTitle,
                    std::optional<std::string> inlineTitle, bool readOnly, bool allowToggle,
                    std::function<void(const V&)> onSelect) {
        // The constructor is private, which rules out std::make_shared here; going through Ptr
        // also sets up the ownership that shared_from_this() relies on later.
        return Ptr(new GenericItemSelector(std::move(items), std::move(selectedItem), std::move(selectorTitle),
                                           std::move(inlineTitle), readOnly, allowToggle, std::move(onSelect)));
    }

    const std::vector<V>& items() const { return items_; }
    const std::optional<V>& selectedItem() const { return selectedItem_; }
    const std::optional<std::string>& selectorTitle() const { return selectorTitle_; }
    const std::optional<std::string>& inlineTitle() const { return inlineTitle_; }
    bool readOnly() const { return readOnly_; }
    bool allowToggle() const { return allowToggle_; }

    // With items {1, 2, 3} and selectedItem 2, picking 3 calls onSelect(3), yet selectedItem()
    // stays 2 and the next call starts at 2 again.
    std::shared_ptr<NonGenericItemSelector> nonGeneric() const {
        std::vector<AnySelectItem> erased;
        erased.reserve(items_.size());
        for (const V& item : items_) erased.push_back(AnySelectItem::of(item));
        // Has to run before the list is moved into the new selector below.
        detail::logSelectorItems(erased);
        std::optional<AnySelectItem> selected;
        // The selected value is wrapped without checking that it is among the items.
        if (selectedItem_) selected = AnySelectItem::of(*selectedItem_);
        auto self = this->shared_from_this();
        return std::make_shared<NonGenericItemSelector>(
            std::move(erased), selected, selectorTitle_, inlineTitle_, readOnly_, allowToggle_,
            [self](const AnySelectItem& item) {
                // An empty onSelect is allowed: the pick is then dropped here.
                if (auto value = item.template as<V>(); value && self->didSelectItem_) self->didSelectItem_(*value);
            });
    }

private:
    GenericItemSelector(std::vector<V> items, std::optional<V> selectedItem, std::optional<std::string> selectorTitle,
                        std::optional<std::string> inlineTitle, bool readOnly, bool allowToggle,
                        std::function<void(const V&)> onSelect)
        : didSelectItem_(std::move(onSelect)), selectedItem_(std::move(selectedItem)),
          selectorTitle_(std::move(selectorTitle)), inlineTitle_(std::move(inlineTitle)), items_(std::move(items)),
          allowToggle_(allowToggle), readOnly_(readOnly) {}

    // Must not strongly capture a row or selector built from this object: that selector's closure
    // owns this object, so the cycle would never be freed.
    std::function<void(const V&)> didSelectItem_;
    std::optional<V> selectedItem_;
    std::optional<std::string> selectorTitle_;
    std::optional<std::string> inlineTitle_;
    std::vector<V> items_;
    bool allowToggle_;
    bool readOnly_;
};

}  // namespace qvrsimpleui
