#pragma once
// Navigation and tab bars with the colour roles screens theme them by:
// bar style, tint (items) and bar tint (background). A controller widget
// finds the bars of the navigation or tab-bar controller it sits in by
// walking its parent chain. Main thread.

#include <QColor>
#include <QWidget>

#include "framework/Theme/Theme.h"

class QVBoxLayout;

namespace uikit {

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    framework::BarStyle barStyle_ = framework::BarStyle::defaultStyle;
    QColor tintColor_;
    QColor barTintColor_;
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

// A bar above a content widget.
class NavigationController : public QWidget {
    Q_OBJECT
public:
    explicit NavigationController(QWidget* parent = nullptr);
    NavigationBar* navigationBar() const { return bar_; }
    // Takes ownership of `content`.
    void setContent(QWidget* content);

private:
    NavigationBar* bar_;
    QVBoxLayout* layout_;
};

// A content widget above a tab bar.
class TabBarController : public QWidget {
    Q_OBJECT
public:
    explicit TabBarController(QWidget* parent = nullptr);
    TabBar* tabBar() const { return bar_; }
    void setContent(QWidget* content);

private:
    TabBar* bar_;
    QVBoxLayout* layout_;
};

NavigationController* enclosingNavigationController(const QWidget* widget);
TabBarController* enclosingTabBarController(const QWidget* widget);

}  // namespace uikit
