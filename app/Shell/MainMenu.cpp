/*
 * Builds the menu bar and routes its commands by name. A triggered entry passes its action string
 * to sendAction, which tries the screen found by responder and then applicationDelegatePerform.
 * The same lookup decides, just before a menu opens, which entries are enabled and checked. An
 * action's spelling therefore has to agree between the menu entry, the screens' canPerformAction
 * and, for application commands, both answeredByApplication and applicationDelegatePerform.
 */
#include "app/Shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/PersonalTimeline/PersonalTimelineFilter.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/MacPluginService.h"
#include "app/ViewController/CommandValidating.h"
#include "app/ViewController/CommandValidation.h"
#include "app/Shell/MenuElements.h"
#include "framework/L10n/L10n.h"
#include "uikit/LiteralText.h"
#include "uikit/QuitApplication.h"
#include "uikit/ViewController.h"

namespace app {

namespace {

QString menuText(const std::string& text) { return QString::fromStdString(text); }

// One entry before it becomes a QAction; an empty key means no shortcut, as for the update check.
struct MenuCommand {
    QString title;
    QKeySequence key;
    std::string action;
};

// A filter choice's key command as a menu entry (Ctrl and Alt as given, the
// key a lower-case letter).
template <class Option>
MenuCommand filterCommand(Option option) {
    const KeyCommand command = keyCommand(option);
    Qt::KeyboardModifiers modifiers;
    if (command.control) modifiers |= Qt::ControlModifier;
    if (command.alt) modifiers |= Qt::AltModifier;
    // Qt's letter keys are consecutive, so 'c' gives Key_A + 2, which is Key_C; input outside a to
    // z would land on an unrelated key.
    const QKeyCombination key(modifiers, Qt::Key(Qt::Key_A + (command.input - 'a')));
    return {menuText(command.title), QKeySequence(key), command.action};
}

QAction* addCommand(QMenu* menu, const MenuCommand& command) {
    const std::string& action = command.action;
    auto* item = menu->addAction(uikit::literalText(command.title));
    item->setObjectName(QString::fromStdString(action));
    // Both validation passes read the action back from here and skip items without it, such as
    // About, Quit and separators.
    item->setData(QString::fromStdString(action));
    if (!command.key.isEmpty()) {
        item->setShortcut(command.key);
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    // Captured by copy, since the command may be a temporary that is gone when the item is
    // triggered.
    QObject::connect(item, &QAction::triggered, item, [action] { MainMenu::sendAction(action); });
    return item;
}

void addBlock(QMenu* menu, const char* name, const std::vector<MenuCommand>& commands) {
    // An inline block: its items in place, set off by separators.
    if (!menu->isEmpty()) menu->addSeparator();
    for (const auto& command : commands) addCommand(menu, command)->setProperty("block", QString::fromLatin1(name));
}

// Must list what applicationDelegatePerform answers: an action added only there would be greyed
// out in its menu whenever no screen responds.
bool answeredByApplication(const std::string& action) {
    return action == "selectSettings" || action == "checkForUpdates" || action == "selectHistory" ||
           action == "selectContacts" || action == "selectKeypad";
}

// Before a menu opens, each command is enabled only when someone answers it
// now and shows the answering screen's check mark; once the menu closes all
// are enabled again, so their keys still travel the responder chain.
void validateOnShow(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* item : menu->actions()) {
            const std::string action = item->data().toString().toStdString();
            if (action.empty()) continue;
            auto* responder = MainMenu::responder(action);
            item->setEnabled(responder || answeredByApplication(action));
            // With no responder the cast yields null and the state stays empty, which also removes
            // a check mark left from an earlier opening.
            const auto* validation = dynamic_cast<const CommandValidation*>(responder);
            const auto state = validation ? validation->commandState(action) : std::nullopt;
            item->setCheckable(state.has_value());
            if (state) item->setChecked(*state);
        }
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* item : menu->actions()) item->setEnabled(true);
    });
}

QMenu* addMenu(QMenuBar& bar, const QString& title, const char* name) {
    // No mnemonics on titles: Alt+letter reaches the commands.
    auto* menu = bar.addMenu(uikit::literalText(title));
    menu->setObjectName(QString::fromLatin1(name));
    validateOnShow(menu);
    return menu;
}

}  // namespace

// Appends without clearing, so a second call on the same bar would add every menu twice.
void MainMenu::build(QMenuBar& bar) {
    using framework::L10n;
    const auto ctrl = Qt::CTRL;
    const auto alt = Qt::ALT;

    auto* application = addMenu(bar, QStringLiteral("Calvoria"), "applicationMenu");
    auto* about = application->addAction(QObject::tr("About Calvoria"));
    about->setObjectName(QStringLiteral("about"));
    QObject::connect(about, &QAction::triggered, about, [] {
        QMessageBox::about(QApplication::activeWindow(), QStringLiteral("Calvoria"),
                           QStringLiteral("Calvoria ") + QApplication::applicationVersion());
    });
    addBlock(application, "update", {{menuText(L10n::macActionCheckForUpdates()), {}, "checkForUpdates"}});
    application->addSeparator();
    auto* quit = application->addAction(QObject::tr("Quit"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(ctrl | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QAction::triggered, qApp, [] { uikit::quitApplication(); });

    auto* view = addMenu(bar, QObject::tr("View"), "viewMenu");
    // Both filter blocks list every choice, whatever the chat setting: the
    // screen that answers a command decides what it means.
    std::vector<MenuCommand> byState, byType;
    for (auto state : filterItemsByState(true)) byState.push_back(filterCommand(state));
    for (auto type : filterItemsByType(true)) byType.push_back(filterCommand(type));
    addBlock(view, "Filter by Typ", byState);
    addBlock(view, "Filter by Typ", byType);
    addBlock(view, "Refresh", {{menuText(L10n::menuReload()), QKeySequence(ctrl | Qt::Key_R), "refreshCommand:"}});
    // Connected after addMenu's validateOnShow handler, and Qt runs handlers in connection order:
    // that pass makes items without a CommandValidation state uncheckable, then this one sets
    // marks from CommandValidating. The other way round those marks would be wiped.
    QObject::connect(view, &QMenu::aboutToShow, view, [view] { validateCommands(*view); });

    auto* history = addMenu(bar, menuText(L10n::history()), "velistoHistoryMenu");
    addBlock(history, "velistoHistoryMenu",
             {{QStringLiteral("Show Contact Info"), QKeySequence(alt | Qt::Key_I), "showContactDetail"},
              {menuText(L10n::chatEncryption()), QKeySequence(alt | Qt::Key_E), "toggleChatEncryption"}});

    auto* window = addMenu(bar, QObject::tr("Window"), "windowMenu");
    addBlock(window, "Window Selection",
             {{menuText(L10n::actionSettings()), QKeySequence(ctrl | Qt::Key_Comma), "selectSettings"},
              {menuText(L10n::history()), QKeySequence(ctrl | Qt::Key_1), "selectHistory"},
              {menuText(L10n::keyPad()), QKeySequence(ctrl | Qt::Key_3), "selectKeypad"},
              {menuText(L10n::favorites()), QKeySequence(ctrl | Qt::Key_2), "selectContacts"}});
}

// Finds the menus by the object names build gave them and passes over missing ones. Window comes
// first here although it is last in the bar.
QList<QMenu*> MainMenu::keyCommandMenus(const QMenuBar& bar) {
    QList<QMenu*> menus;
    for (const char* name : {"windowMenu", "velistoHistoryMenu", "viewMenu"})
        if (auto* menu = bar.findChild<QMenu*>(QString::fromLatin1(name))) menus.push_back(menu);
    return menus;
}

// Quit has a shortcut too, but sits in the application menu, which keyCommandMenus leaves out.
QList<QAction*> MainMenu::keyCommands(const QMenuBar& bar) {
    QList<QAction*> commands;
    for (auto* item : flattenedMenuChildren(keyCommandMenus(bar)))
        if (!item->isSeparator() && !item->shortcut().isEmpty()) commands.push_back(item);
    return commands;
}

// Searches nearest first: up the parents from the focus widget (or from the active window when
// nothing has focus), then the first controller findChild meets in the active window, then the
// visible controllers there. A controller that declines the action passes it on to its ancestors.
// With neither focus nor active window the result is null.
uikit::ViewController* MainMenu::responder(const std::string& action) {
    QWidget* start = QApplication::focusWidget();
    QWidget* window = QApplication::activeWindow();
    if (!start) start = window;
    for (QWidget* w = start; w; w = w->parentWidget())
        if (auto* controller = qobject_cast<uikit::ViewController*>(w); controller && controller->canPerformAction(action))
            return controller;
    if (!window) return nullptr;
    if (auto* root = window->findChild<uikit::ViewController*>(); root && root->canPerformAction(action)) return root;
    // Nothing focused inside the screen that answers (a tab just chosen, the
    // focus on the tab bar): the screen the user sees answers.
    for (auto* controller : window->findChildren<uikit::ViewController*>())
        if (controller->isVisible() && controller->canPerformAction(action)) return controller;
    return nullptr;
}

// True from a screen means only that a responder was found; what performAction did is not
// reported.
bool MainMenu::sendAction(const std::string& action) {
    if (auto* controller = responder(action)) {
        controller->performAction(action);
        return true;
    }
    return applicationDelegatePerform(action);
}

// An empty answer leaves the item as it is, whereas validateOnShow makes it uncheckable.
void MainMenu::validateCommands(QMenu& menu) {
    for (auto* item : menu.actions()) {
        const auto action = item->data().toString().toStdString();
        if (action.empty()) continue;
        const auto* validating = dynamic_cast<const CommandValidating*>(responder(action));
        const auto state = validating ? validating->validateCommand(action) : std::nullopt;
        if (!state) continue;
        item->setCheckable(true);
        item->setChecked(*state);
    }
}

// The log line comes before the matching, so an unknown action is logged too and then returns
// false.
bool MainMenu::applicationDelegatePerform(const std::string& action) {
    qvlogging::LoggerProvider::shared()->info("Command: " + action);
    if (action == "selectSettings") {
        SceneCoordinator::openSettingsScene();
        return true;
    }
    if (action == "checkForUpdates") {
        MacPluginService::shared().checkForUpdates();
        return true;
    }
    if (action == "selectHistory" || action == "selectContacts" || action == "selectKeypad") {
        // The main window is shown first and its controller then performs the action, so
        // selectHistory works even when the active window has no screen for it. Anything but a
        // ViewController, null included, gives false.
        auto* main = qobject_cast<uikit::ViewController*>(SceneCoordinator::showMainAppScene());
        if (!main) return false;
        main->performAction(action);
        return true;
    }
    return false;
}

}  // namespace app
