#pragma once
// What a screen shows in the navigation bar of the navigation controller it
// sits in: a title (or a title view), items on either side, a prompt line
// above them and a row below them (a search field). A navigation bar shows
// the item of its stack's top screen; it shows it again when the top screen
// changes and when the screen says that its item changed.
//
// Item widgets belong to their screen: while shown they sit in the bar, and
// when another screen comes to the top they go back to their screen,
// hidden. Main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace uikit {

struct NavigationItem {
    QString title;
    // Missing and empty are different: a missing list was never set. A
    // screen above the stack's root shows a back button unless the list is set.
    std::optional<std::vector<QPointer<QWidget>>> leftBarButtonItems;
    std::vector<QPointer<QWidget>> rightBarButtonItems;
    // The back button stays hidden even where the screen would show one.
    bool hidesBackButton = false;
    // Shown in place of the title when set.
    QPointer<QWidget> titleView;
    // A line of text above the items; none: no line.
    std::optional<QString> prompt;
    // A row below the items, across the bar's width (a search field).
    QPointer<QWidget> searchBar;
};

// A screen with a navigation item of its own.
class NavigationItemOwner {
public:
    virtual ~NavigationItemOwner() = default;
    virtual NavigationItem& navigationItem() = 0;
};

// The screen's item, or nullptr when it has none.
NavigationItem* navigationItemOf(QWidget* screen);
// The screen's item changed: the bar that shows it shows it again.
void navigationItemDidChange(QWidget* screen);

}  // namespace uikit
