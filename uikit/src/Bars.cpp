#include "uikit/Bars.h"

#include <QPainter>
#include <QVBoxLayout>

#include "uikit/BarAppearance.h"

namespace uikit {

namespace {

template <class T>
T* enclosing(const QWidget* widget) {
    for (QObject* p = widget ? widget->parent() : nullptr; p; p = p->parent())
        if (auto* found = qobject_cast<T*>(p)) return found;
    return nullptr;
}

void fillBar(QWidget* bar, const QColor& color) {
    QPainter painter(bar);
    painter.fillRect(bar->rect(), color.isValid() ? color : bar->palette().color(QPalette::Window));
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) { setFixedHeight(44); }
void NavigationBar::setBarStyle(framework::BarStyle style) {
    barStyle_ = style;
    update();
}
void NavigationBar::setTintColor(const QColor& color) {
    tintColor_ = color;
    update();
}
void NavigationBar::setBarTintColor(const QColor& color) {
    barTintColor_ = color;
    update();
}
// An own bar tint wins; otherwise the shared appearance's background.
void NavigationBar::paintEvent(QPaintEvent*) {
    QColor color = barTintColor_;
    if (!color.isValid())
        if (auto appearance = NavigationBarAppearance::standardAppearance(); appearance && appearance->backgroundColor)
            color = *appearance->backgroundColor;
    fillBar(this, color);
}

TabBar::TabBar(QWidget* parent) : QWidget(parent) { setFixedHeight(49); }
void TabBar::setTintColor(const QColor& color) {
    tintColor_ = color;
    update();
}
void TabBar::setBarTintColor(const QColor& color) {
    barTintColor_ = color;
    update();
}
void TabBar::paintEvent(QPaintEvent*) { fillBar(this, barTintColor_); }

NavigationController::NavigationController(QWidget* parent)
    : QWidget(parent), bar_(new NavigationBar(this)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(bar_);
}
void NavigationController::setContent(QWidget* content) { layout_->addWidget(content, 1); }

TabBarController::TabBarController(QWidget* parent)
    : QWidget(parent), bar_(new TabBar(this)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(bar_);
}
void TabBarController::setContent(QWidget* content) { layout_->insertWidget(0, content, 1); }

NavigationController* enclosingNavigationController(const QWidget* widget) {
    return enclosing<NavigationController>(widget);
}
TabBarController* enclosingTabBarController(const QWidget* widget) { return enclosing<TabBarController>(widget); }

}  // namespace uikit
