/*
 * Builds a column with one tool button per title from ContactListModel::allSections() and turns
 * clicks into titleSelected. The object name "index_" plus title ties the parts together: the
 * constructor sets it and button() searches by it.
 */
#include "app/ViewController/Kontakte/View/ContactIndexBar.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "app/ViewController/Kontakte/Model/ContactListModel.h"
#include "framework/Views/Asset.h"

namespace app {

ContactIndexBar::ContactIndexBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contactIndexBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    const auto& titles = ContactListModel::allSections();
    for (std::size_t at = 0; at < titles.size(); ++at) {
        const QString title = QString::fromStdString(titles[at]);
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("index_") + title);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // Expanding lets the buttons share the strip's height evenly, and the small minimum lets
        // them shrink on low windows. NoFocus above keeps the keyboard focus where it was when a
        // letter is clicked.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        button->setMinimumHeight(10);
        QFont small = button->font();
        // Scales the inherited size, so 10 points become 8.
        small.setPointSizeF(small.pointSizeF() * 0.8);
        button->setFont(small);
        if (titles[at] == ContactListModel::kSearchIndexTitle) {
            button->setIcon(QIcon(QPixmap::fromImage(framework::Asset::vlSearch30h.image())));
            button->setIconSize(QSize(10, 10));
        } else {
            button->setText(title);
        }
        // The position is the index in allSections(), captured by value for each button.
        const int position = static_cast<int>(at);
        connect(button, &QToolButton::clicked, this, [this, title, position] { Q_EMIT titleSelected(title, position); });
        column->addWidget(button);
    }
}

QToolButton* ContactIndexBar::button(const std::string& title) const {
    return findChild<QToolButton*>(QStringLiteral("index_") + QString::fromStdString(title));
}

void ContactIndexBar::setTextColour(const QColor& colour) {
    // Covers the buttons that exist now; the search icon is a pixmap and keeps its colours.
    for (auto* button : findChildren<QToolButton*>()) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, colour);
        button->setPalette(p);
    }
}

}  // namespace app
