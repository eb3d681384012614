#pragma once
// Navigation and tab bars with the colour roles screens theme them by:
// bar style, tint (items) and bar tint (background). A controller widget
// finds the bars of the navigation or tab-bar controller it sits in by
// walking its parent chain. Main thread.

#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

#include "uikit/ViewController.h"

#include "framework/Theme/Theme.h"

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace uikit {

// The bar of a navigation controller. It shows one screen's navigation
// item: the prompt line, the left items or a back button, the title (or
// title view) in the middle, the right items, and the search row. Texts
// take the tint colour.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);
    framework::BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(framework::BarStyle style);
    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& color);
    QColor barTintColor() const { return barTintColor_; }
    void setBarTintColor(const QColor& color);

    // Shows `owner`'s item (none: an empty bar); with `backButton` a back
    // button stands on the left unless the item has left items of its own.
    // The widgets of the item shown before go back to their screen.
    void showItem(QWidget* owner, bool backButton);
    void setBackTitle(const QString& title);
    QToolButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* promptLabel() const { return prompt_; }
    QWidget* shownOwner() const { return owner_; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(QWidget* widget, QWidget* box);
    void applyTextColour();
    QColor shownBackground() const;

    framework::BarStyle barStyle_ = framework::BarStyle::defaultStyle;
    QColor tintColor_;
    QColor barTintColor_;
    QLabel* prompt_;
    QWidget* left_;
    QWidget* centre_;
    QLabel* title_;
    QWidget* right_;
    QWidget* below_;
    QToolButton* back_;
    QPointer<QWidget> owner_;
    std::vector<QPointer<QWidget>> placed_;
};

class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr);
    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& color);
    QColor barTintColor() const { return barTintColor_; }
    void setBarTintColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tintColor_;
    QColor barTintColor_;
};

// A bar above a content widget. When the content is a navigation stack,
// the bar shows the navigation item of the stack's top screen, with a back
// button (which pops) above the root.
class NavigationController : public QWidget {
    Q_OBJECT
public:
    explicit NavigationController(QWidget* parent = nullptr);
    NavigationBar* navigationBar() const { return bar_; }
    // Takes ownership of `content`.
    void setContent(QWidget* content);
    // Shows the top screen's item again.
    void refreshBar();

private:
    NavigationBar* bar_;
    QVBoxLayout* layout_;
    QPointer<NavigationStack> stack_;
};

// A content widget above a tab bar. As a tab bar controller it holds a list
// of controllers, one item per controller on the bar (title, icon, tag and
// badge from the controller's tab bar item), and shows the selected one.
// A tap on an item asks the should-select hook first; selecting in code
// does not. Controllers taken out of the list stay owned (hidden) by this
// controller, so they can come back later with their state. With more than
// five controllers the bar shows the first four and a More item whose page
// lists the rest.
class TabBarController : public ViewController {
    Q_OBJECT
public:
    using ShouldSelect = std::function<bool(ViewController*)>;

    explicit TabBarController(QWidget* parent = nullptr);
    TabBar* tabBar() const { return bar_; }
    void setContent(QWidget* content);

    void setViewControllers(const std::vector<ViewController*>& controllers, bool animated = false);
    const std::vector<ViewController*>& viewControllers() const { return controllers_; }
    ViewController* selectedViewController() const { return selected_; }
    // Selects without the hook; a controller not in the list is ignored.
    void setSelectedViewController(ViewController* controller);
    void setShouldSelect(ShouldSelect hook) { shouldSelect_ = std::move(hook); }
    // The bar's item of `controller`, or nullptr.
    QToolButton* itemButton(const ViewController* controller) const;
    static constexpr std::size_t kMaximumItems = 5;
    // The More item (title and icon settable) and its page.
    TabBarItem& moreItem() { return moreItem_; }
    ViewController* moreNavigationController() const { return more_; }
    QToolButton* moreButton() const { return moreButton_; }
    // The controllers behind the More item, in list order.
    std::vector<ViewController*> moreViewControllers() const;

private:
    void rebuildItems();
    void refreshItem(ViewController* controller);
    void tapped(ViewController* controller);

    TabBar* bar_;
    QVBoxLayout* layout_;
    QHBoxLayout* itemsLayout_;
    QStackedWidget* pages_ = nullptr;
    QWidget* shelf_;
    std::vector<ViewController*> controllers_;
    std::vector<QToolButton*> buttons_;
    ViewController* more_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    TabBarItem moreItem_;
    QPointer<ViewController> selected_;
    ShouldSelect shouldSelect_;
};

NavigationController* enclosingNavigationController(const QWidget* widget);
TabBarController* enclosingTabBarController(const QWidget* widget);

}  // namespace uikit
