#pragma once
// What a driver inside the running program (a test binary's start-up hook,
// active only when its variable names a flag folder) needs on the contacts
// tab: the program's screens as a user finds them, a click on a listed
// contact, and a runner that takes its steps in turn, each once it can.

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FlagFile.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"

namespace apptest::contactsdriver {

// The flags a driver leaves in the folder its variable names.
struct DriverFlags {
    const char* variable;
    std::filesystem::path file(const std::string& name) const {
        return std::filesystem::path(std::getenv(variable)) / name;
    }
    void write(const std::string& name, const std::string& text = {}) const { writeFlagFile(file(name), text); }
    bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }
};

inline app::MainViewController* mainContent() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* main = top->findChild<app::MainViewController*>()) return main;
    return nullptr;
}

inline app::ContactListTableViewController* contactList() {
    auto* main = mainContent();
    return main ? main->contactListController().contentViewController : nullptr;
}

inline std::string shownRows(app::ContactListTableViewController& list) {
    std::string rows;
    for (int r = 0; r < list.itemModel()->rowCount(); ++r)
        rows += list.itemModel()->index(r).data().toString().toStdString() + "|";
    return rows;
}

// Clicks the listed contact shown as `name`; false while it is not listed.
inline bool clickContact(app::ContactListTableViewController& list, const QString& name) {
    for (int r = 0; r < list.itemModel()->rowCount(); ++r) {
        const QModelIndex index = list.itemModel()->index(r);
        if (index.data().toString() != name) continue;
        list.listView()->scrollTo(index);
        QTest::mouseClick(list.listView()->viewport(), Qt::LeftButton, {}, list.listView()->visualRect(index).center());
        return true;
    }
    return false;
}

// The contacts tab selected once the main window shows; false before.
inline bool showContactsTab() {
    auto* main = mainContent();
    if (!main || !main->isVisible()) return false;
    main->performAction("selectContacts");
    return true;
}

// The text field of a form's row (a contact's or a number's editor).
inline QLineEdit* textField(qvrsimpleui::QVSimpleTableViewController& screen, int section, int row) {
    auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(screen.tableView()->cellAt({section, row}));
    return cell ? cell->textField() : nullptr;
}

inline app::ContactDetailTableViewController* openDetail() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* detail : top->findChildren<app::ContactDetailTableViewController*>())
            if (detail->isVisible()) return detail;
    return nullptr;
}

// Runs `steps` in turn on the program's loop: a step that answers false is
// tried again 50 ms later; each step done leaves the flag "step-N".
inline void runDriverSteps(const DriverFlags& flags, std::vector<std::function<bool()>> steps) {
    auto shared = std::make_shared<std::vector<std::function<bool()>>>(std::move(steps));
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [flags, shared, next, timer] {
        if (*next >= shared->size()) return timer->stop();
        if ((*shared)[*next]()) flags.write("step-" + std::to_string((*next)++));
    });
    timer->start(50);
}

}  // namespace apptest::contactsdriver
