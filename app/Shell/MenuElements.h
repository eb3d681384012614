#pragma once
// The elements of several menus in one list, for the menu bar's key
// commands: every menu's children, menu after menu, each in its own order.

#include <QList>

class QAction;
class QMenu;

namespace app {

QList<QAction*> flattenedMenuChildren(const QList<QMenu*>& menus);

}  // namespace app
