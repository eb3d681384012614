/*
 * Builds a joined row of checkable buttons whose ids in an exclusive QButtonGroup are their
 * positions from 0, so the group itself holds the selection. A click goes out as valueChanged,
 * while any toggle, by click or by setSelectedIndex(), recolours the button texts.
 */
#include "app/ViewController/Kontakte/View/ContactTypeFilterControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include "framework/L10n/L10n.h"

namespace app {

ContactTypeFilterControl::ContactTypeFilterControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("contactTypeFilter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    int index = 0;
    for (const auto* title : {&framework::L10n::all(), &framework::L10n::local(), &framework::L10n::loginServer()}) {
        auto* segment = new QToolButton(this);
        segment->setObjectName(QStringLiteral("segment_%1").arg(index));
        segment->setText(QString::fromStdString(*title));
        segment->setCheckable(true);
        group_->addButton(segment, index++);
        row->addWidget(segment);
    }
    // idClicked does not follow setChecked(), idToggled does. Reporting from idToggled would echo
    // setSelectedIndex() back as a user's choice.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT valueChanged(id); });
    connect(group_, &QButtonGroup::idToggled, this, [this] { applyColours(); });
}

// Gives -1 until a button is checked; the constructor checks none.
int ContactTypeFilterControl::selectedIndex() const { return group_->checkedId(); }

// An index without a button, such as 3 or -1, leaves the selection as it is.
void ContactTypeFilterControl::setSelectedIndex(int index) {
    if (auto* button = group_->button(index)) button->setChecked(true);
}

QAbstractButton* ContactTypeFilterControl::segment(int index) const { return group_->button(index); }

void ContactTypeFilterControl::setColours(const QColor& normal, const QColor& selected) {
    normal_ = normal;
    selected_ = selected;
    applyColours();
}

void ContactTypeFilterControl::applyColours() {
    // A default QColor is invalid, so toggles before setColours() keep the style's own colours.
    if (!normal_.isValid()) return;
    for (auto* button : group_->buttons()) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, button->isChecked() ? selected_ : normal_);
        button->setPalette(p);
    }
}

}  // namespace app
