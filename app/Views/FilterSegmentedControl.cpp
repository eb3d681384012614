/*
 * Keeps a row of checkable buttons in a non-exclusive group whose ids are the segment indexes. The
 * buttons' checked states are the sole record of the selection, and exclusivity is enforced by
 * setSelectedSegmentIndex(), which both clicks and code go through.
 */
#include "app/Views/FilterSegmentedControl.h"

namespace app {

FilterSegmentedControl::FilterSegmentedControl(const QStringList& items, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(false);  // none selected is a state of its own
    for (int index = 0; index < items.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setText(items[index]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setObjectName(QStringLiteral("segment%1").arg(index));
        group_->addButton(button, index);
        row->addWidget(button);
    }
    // The group reports clicks but not setChecked(), so selecting from code emits nothing.
    // Clicking the selected segment first unchecks it; the call below checks it again, so a click
    // can't clear the selection, yet valueChanged is still emitted.
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        setSelectedSegmentIndex(index);
        Q_EMIT valueChanged();
    });
}

int FilterSegmentedControl::selectedSegmentIndex() const {
    for (auto* button : group_->buttons())
        if (button->isChecked()) return group_->id(button);
    return -1;
}

void FilterSegmentedControl::setSelectedSegmentIndex(int index) {
    // An index that matches no id, such as -1, unchecks every segment.
    for (auto* button : group_->buttons()) button->setChecked(group_->id(button) == index);
}

QToolButton* FilterSegmentedControl::segment(int index) const {
    return qobject_cast<QToolButton*>(group_->button(index));
}

void FilterSegmentedControl::setTintColor(const QColor& color) {
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; color: %1; padding: 3px 8px; }"
                                 "QToolButton:checked { background: %1; color: white; }")
                      .arg(color.name()));
}

}  // namespace app
