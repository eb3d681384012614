#pragma once
// What a driver inside the program needs to set the own status as a user
// does: the own status screen, opened by a click on the own avatar, and a
// click on one of its rows.

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "FlagFile.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"

namespace apptest {

inline void tapRow(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
    if (QWidget* cell = page.tableView()->cellAt({section, row}))
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
}

// The own status screen, opened by a click on the own avatar when it is not shown.
inline app::PEPAndConnectionStateInfoAndSetViewController* openOwnStatus() {
    if (auto* screen = shownWidget<app::PEPAndConnectionStateInfoAndSetViewController>()) return screen;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* avatar : top->findChildren<QWidget*>(QStringLiteral("Avatar")))
            if (avatar->isVisible()) {
                QTest::mouseClick(avatar, Qt::LeftButton);
                return nullptr;
            }
    // A wide window: the own status button at the top of the side pane
    // (the avatar in it lets the clicks through).
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("ownAvatar") && widget->isVisible())
            for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                if (auto* button = qobject_cast<QAbstractButton*>(up)) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return nullptr;
                }
    return nullptr;
}

}  // namespace apptest
