#pragma once
// Steps of a driver inside the running program that reach the settings
// window as a user does: the menu entry, a pane of the window, a row of a
// pane by its title. Each returns false while what it needs is not on
// screen yet, so a driver calls it again on its next tick.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/QVSimpleTableViewRow.h"

namespace apptest {

inline QMainWindow* settingsWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "SettingsWindow" && top->isVisible()) return qobject_cast<QMainWindow*>(top);
    return nullptr;
}

inline bool openSettingsFromTheMenu() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* entry = top->findChild<QAction*>("selectSettings"); entry && top->isVisible()) {
            entry->trigger();
            return true;
        }
    return false;
}

inline bool openPane(const char* identifier) {
    auto* window = settingsWindow();
    auto* pane = window ? window->findChild<QAction*>(identifier) : nullptr;
    if (!pane) return false;
    pane->trigger();
    return true;
}

// The row titled `title` on `page` and where it is, or none.
struct TitledRow {
    qvrsimpleui::QVSimpleTableViewRow::Ptr row;
    int section = 0;
    int index = 0;
};

inline std::optional<TitledRow> rowTitled(qvrsimpleui::QVSimpleTableViewController* page, const std::string& title) {
    if (!page) return std::nullopt;
    const auto& sections = page->simpleSections();
    for (int s = 0; s < static_cast<int>(sections.size()); ++s)
        for (int r = 0; r < static_cast<int>(sections[s]->rows.size()); ++r)
            if (sections[s]->rows[r]->title() == title) return TitledRow{sections[s]->rows[r], s, r};
    return std::nullopt;
}

// Clicks the row titled `title` as a user does; false while it is not on screen.
inline bool clickRowTitled(qvrsimpleui::QVSimpleTableViewController* page, const std::string& title) {
    const auto found = rowTitled(page, title);
    auto* cell = found ? page->tableView()->cellAt({found->section, found->index}) : nullptr;
    if (!cell) return false;
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
    return true;
}

}  // namespace apptest
