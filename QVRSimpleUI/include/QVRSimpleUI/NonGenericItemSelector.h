#pragma once
// The shared, observable form of one single choice among offered values.
//
// The selection is held as an identifier ("" = nothing selected). Every
// assignment of selectedItemIdentifier first notifies objectWillChange(),
// then stores the value, then calls didSelectItem with the first item of
// that identifier (also when it is the current one), then itemChanged when
// the value differs from the previous one. Only itemChanged and the selection
// change after construction. Nothing fails: an identifier no item has calls
// no didSelectItem and gives no selectedItemTitle. Main thread only; the
// callbacks run synchronously inside the assignment.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVRSimpleUI/SelectViewControllerItem.h"
#include "platform/PassthroughSubject.h"
#include "platform/Publisher.h"

namespace qvrsimpleui {

class NonGenericItemSelector {
public:
    using SelectCallback = std::function<void(const AnySelectItem&)>;

    // The first identifier is the selected item's (or "") and runs nothing.
    NonGenericItemSelector(std::vector<AnySelectItem> items, const std::optional<AnySelectItem>& selectedItem,
                           std::optional<std::string> seletorTitle, std::optional<std::string> inlineTitle,
                           bool readOnly, bool allowToggle, SelectCallback didSelectItem);

    const std::vector<AnySelectItem>& items() const { return items_; }
    const std::optional<std::string>& seletorTitle() const { return seletorTitle_; }
    const std::optional<std::string>& inlineTitle() const { return inlineTitle_; }
    bool readOnly() const { return readOnly_; }
    bool allowToggle() const { return allowToggle_; }

    const std::function<void()>& itemChanged() const { return itemChanged_; }
    void setItemChanged(std::function<void()> f) { itemChanged_ = f ? std::move(f) : [] {}; }

    const std::string& selectedItemIdentifier() const { return selectedItemIdentifier_; }
    void setSelectedItemIdentifier(const std::string& identifier);

    // The first item whose identifier differs from the selection, or "".
    void toggleSelection();
    std::optional<std::string> selectedItemTitle() const;

    // Fires before every assignment of the selection.
    platform::Publisher<bool> objectWillChange() const { return willChange_.publisher(); }

private:
    const AnySelectItem* firstItem(const std::string& identifier) const;

    SelectCallback didSelectItem_;
    std::optional<std::string> seletorTitle_;
    std::optional<std::string> inlineTitle_;
    bool readOnly_;
    std::function<void()> itemChanged_ = [] {};
    std::vector<AnySelectItem> items_;
    bool allowToggle_;
    std::string selectedItemIdentifier_;
    platform::PassthroughSubject<bool> willChange_;
};

}  // namespace qvrsimpleui
