#include "QVRSimpleUI/SelectViewController.h"

#include "uikit/TableView.h"

namespace qvrsimpleui {

SelectViewController::SelectViewController(std::shared_ptr<NonGenericItemSelector> selector, QWidget* parent)
    : QVSimpleTableViewController(parent), selector_(std::move(selector)) {}

void SelectViewController::reloadRows() {
    QPointer<SelectViewController> self(this);
    auto section = QVSimpleTableViewSection::make()->withTitle(selector_->seletorTitle().value_or(""))->withFooter("");
    for (const auto& item : selector_->items()) {
        const std::string id = item.selectViewControllerIdentifier();
        section->rows.push_back(
            QVSimpleTableViewRow::make(item.selectViewControllerTitle(), QVSimpleTableViewRowType::checkmark)
                ->withAccessoryType(CellAccessoryType::disclosureIndicator)
                ->isOn(id == selector_->selectedItemIdentifier())
                ->onSelect([self, id](QWidget*) {
                    if (!self) return;
                    self->selector_->setSelectedItemIdentifier(id);
                    self->reloadRows();
                }));
    }
    setSimpleSections({section});
    tableView()->reloadData();
}

void SelectViewController::viewWillAppear() {
    QVSimpleTableViewController::viewWillAppear();
    reloadRows();
}

void SelectViewController::viewDidDisappear() {
    QVSimpleTableViewController::viewDidDisappear();
    setSimpleSections({});
    tableView()->reloadData();
}

}  // namespace qvrsimpleui
