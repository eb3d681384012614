#pragma once
// The desktop menu bar of the main window and the program's key commands.
//
// - build() fills a menu bar: the application menu (About, the update
//   command, Quit Ctrl+Q), the conversation menu (titled by the history
//   text), the Window menu with the window-selection block and the View
//   menu with the two filter blocks and refresh. Menu titles carry no
//   mnemonics, so Alt+letter reaches the commands.
// - Every command with a key is an application shortcut: it works from any
//   window of the program. A command travels the responder chain: the
//   focus widget and its parents, the active window's root controller,
//   then the application delegate, which answers the window selection
//   (bringing the main window forward first), settings and update check.
// Main thread only.

#include <QList>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
namespace uikit {
class ViewController;
}

namespace app {

class MainMenu {
public:
    static void build(QMenuBar& bar);
    // The menus whose key commands the program has, in order.
    static QList<QMenu*> keyCommandMenus(const QMenuBar& bar);
    // The 13 key commands, in menu order.
    static QList<QAction*> keyCommands(const QMenuBar& bar);
    // Sends `action` along the responder chain; false when nobody answered.
    static bool sendAction(const std::string& action);
    // The screen that answers `action` now (focus chain, then the active
    // window's root), or null; the application's own commands are not here.
    static uikit::ViewController* responder(const std::string& action);
    // Sets the check state of the menu's commands from their responders.
    static void validateCommands(QMenu& menu);

private:
    static bool applicationDelegatePerform(const std::string& action);
};

}  // namespace app
