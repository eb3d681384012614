/*
 * Joins the actions of several menus into one list, passing over null pointers.
 */
#include "app/Shell/MenuElements.h"

#include <QMenu>

namespace app {

QList<QAction*> flattenedMenuChildren(const QList<QMenu*>& menus) {
    QList<QAction*> elements;
    for (const auto* menu : menus)
        if (menu) elements += menu->actions();
    return elements;
}

}  // namespace app
