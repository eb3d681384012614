#pragma once
// Selection screens on the table screen.
//
// SelectViewController lists a shared selector's items as one section of
// checkmark rows (ticked: identifier equal to the selection) titled with the
// selector's seletorTitle; a tap assigns the item's identifier through the
// selector's change rule and rebuilds the rows. Rows are built on every
// appearance and dropped when the screen disappears.
//
// MultiSelectViewController<V> lists values with any number ticked; a tap
// flips a value's identifier in the ticked set; onSave reports the ticked
// values in list order (an empty list when none). Neither screen closes
// itself. Main thread.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QVRSimpleUI/GenericItemSelector.h"
#include "QVRSimpleUI/NonGenericItemSelector.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace qvrsimpleui {

class SelectViewController : public QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit SelectViewController(std::shared_ptr<NonGenericItemSelector> selector, QWidget* parent = nullptr);
    template <class V>
    explicit SelectViewController(const std::shared_ptr<GenericItemSelector<V>>& selector, QWidget* parent = nullptr)
        : SelectViewController(selector->nonGeneric(), parent) {}

    const std::shared_ptr<NonGenericItemSelector>& selector() const { return selector_; }
    void reloadRows();

protected:
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    std::shared_ptr<NonGenericItemSelector> selector_;
};

template <class V>
class MultiSelectViewController : public QVSimpleTableViewController {
public:
    MultiSelectViewController(std::vector<V> items, std::function<void(const std::vector<V>&)> onSelect,
                              QWidget* parent = nullptr)
        : QVSimpleTableViewController(parent), didSelectItem_(std::move(onSelect)), items_(std::move(items)) {}

    std::optional<std::string> selectTitle;

    std::vector<V> selectedItems() const {
        std::vector<V> out;
        for (const V& item : items_)
            if (selectedItemIdentifier_.count(SelectItemTraits<V>::identifier(item))) out.push_back(item);
        return out;
    }
    bool isSelected(const std::string& identifier) const {
        return std::any_of(items_.begin(), items_.end(), [&](const V& item) {
            return SelectItemTraits<V>::identifier(item) == identifier && selectedItemIdentifier_.count(identifier);
        });
    }
    void onSave() {
        if (didSelectItem_) didSelectItem_(selectedItems());
    }
    void reloadRows() {
        QPointer<QVSimpleTableViewController> self(this);
        auto section = QVSimpleTableViewSection::make()->withTitle(selectTitle.value_or(""))->withFooter("");
        for (const V& item : items_) {
            const std::string id = SelectItemTraits<V>::identifier(item);
            section->rows.push_back(
                QVSimpleTableViewRow::make(SelectItemTraits<V>::title(item), QVSimpleTableViewRowType::checkmark)
                    ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                    ->isOn(isSelected(id))
                    ->onSelect([self, id](QWidget*) {
                        auto* screen = static_cast<MultiSelectViewController*>(self.data());
                        if (!screen) return;
                        if (screen->isSelected(id)) screen->selectedItemIdentifier_.erase(id);
                        else screen->selectedItemIdentifier_.insert(id);
                        screen->reloadRows();
                    }));
        }
        setSimpleSections({section});
        tableView()->reloadData();
    }

protected:
    void viewWillAppear() override {
        QVSimpleTableViewController::viewWillAppear();
        reloadRows();
    }

private:
    std::function<void(const std::vector<V>&)> didSelectItem_;
    std::vector<V> items_;
    std::set<std::string> selectedItemIdentifier_;
};

}  // namespace qvrsimpleui
