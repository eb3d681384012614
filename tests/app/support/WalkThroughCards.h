#pragma once
// The walkthrough's cards as a person sees them in the running program:
// which card shows, and typing into it. For drivers that run inside the
// program's process (the end-to-end test, the screen tour).

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "app/WalkThrough/TextFieldBulletinPage.h"
#include "app/WalkThrough/WalkThroughManager.h"

namespace apptest {

// The card shown now, or null.
inline std::shared_ptr<uikit::CardPageItem> shownCard() {
    auto* presenter = app::WalkThroughManager::currentPagePresenter();
    return presenter && !presenter->isDismissed() ? presenter->currentItem() : nullptr;
}

inline bool shownCardIs(const std::string& title) {
    auto card = shownCard();
    return card && card->title == QString::fromStdString(title);
}

// Types `text` into the shown card's field and presses Return; false when
// the card has no field.
inline bool typeIntoCard(const QString& text) {
    auto* page = dynamic_cast<app::TextFieldBulletinPage*>(shownCard().get());
    if (!page || !page->textField()) return false;
    QTest::keyClicks(page->textField(), text);
    QTest::keyClick(page->textField(), Qt::Key_Return);
    return true;
}

// Accepts every message box on screen (the address-book question, say);
// true when one was shown.
inline bool acceptShownMessageBoxes() {
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QMessageBox*> boxes = top->findChildren<QMessageBox*>();
        if (auto* self = qobject_cast<QMessageBox*>(top)) boxes.append(self);
        for (QMessageBox* box : boxes) {
            if (!box->isVisible()) continue;
            shown = true;
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::AcceptRole) button->click();
        }
    }
    return shown;
}

}  // namespace apptest
