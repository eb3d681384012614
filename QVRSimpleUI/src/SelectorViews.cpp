#include "QVRSimpleUI/SelectorViews.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>

#include "platform/MainQueue.h"

namespace qvrsimpleui {

NonGenericItemSelectorView::NonGenericItemSelectorView(QString title, std::shared_ptr<NonGenericItemSelector> selector,
                                                       QWidget* parent)
    : QWidget(parent), title_(std::move(title)), selector_(std::move(selector)), picker_(new QComboBox(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(picker_);
    picker_->setMinimumHeight(20);
    for (const auto& item : selector_->items()) {
        const QString text = QString::fromStdString(item.selectViewControllerTitle());
        const QString id = QString::fromStdString(item.selectViewControllerIdentifier());
        if (const auto& icon = item.selectViewControllerIcon())
            picker_->addItem(QIcon(QPixmap::fromImage(*icon)), text, id);
        else
            picker_->addItem(text, id);
    }
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (refreshing_ || index < 0) return;
        selector_->setSelectedItemIdentifier(picker_->itemData(index).toString().toStdString());
    });
    // Announced before the change: redraw once it has been stored.
    QPointer<NonGenericItemSelectorView> self(this);
    observation_ = selector_->objectWillChange().sink([self](bool) {
        platform::MainQueue::async([self] {
            if (self) self->refresh();
        });
    });
    refresh();
}

void NonGenericItemSelectorView::refresh() {
    refreshing_ = true;
    picker_->setCurrentIndex(picker_->findData(QString::fromStdString(selector_->selectedItemIdentifier())));
    picker_->setEnabled(!selector_->readOnly());
    refreshing_ = false;
}

CustomRadioButton::CustomRadioButton(std::function<int()> read, std::function<void(int)> write, QString title,
                                     QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write)), button_(new QRadioButton(title, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(button_);
    button_->setAutoExclusive(false);
    button_->setChecked(read_() == 1);
    connect(button_, &QRadioButton::clicked, this, [this] {
        if (write_) write_(1);
        button_->setChecked(read_() == 1);
    });
}

}  // namespace qvrsimpleui
