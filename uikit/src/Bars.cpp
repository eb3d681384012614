#include "uikit/Bars.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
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
    : ViewController(parent),
      bar_(new TabBar(this)),
      layout_(new QVBoxLayout(this)),
      itemsLayout_(new QHBoxLayout(bar_)),
      shelf_(new QWidget(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(bar_);
    itemsLayout_->setContentsMargins(0, 0, 0, 0);
    itemsLayout_->setSpacing(0);
    shelf_->hide();
}
void TabBarController::setContent(QWidget* content) { layout_->insertWidget(0, content, 1); }

void TabBarController::setViewControllers(const std::vector<ViewController*>& controllers, bool animated) {
    (void)animated;  // the desktop bar swaps its items at once
    if (!pages_) {
        pages_ = new QStackedWidget(this);
        setContent(pages_);
        more_ = new ViewController;
        more_->setObjectName(QStringLiteral("moreNavigationController"));
        auto* list = new QVBoxLayout(more_);
        list->setAlignment(Qt::AlignTop);
        pages_->addWidget(more_);
    }
    for (auto* old : controllers_)
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->removeFromParent();
            pages_->removeWidget(old);
            old->setParent(shelf_);
            old->hide();
            disconnect(old, &ViewController::tabBarItemChanged, this, nullptr);
        }
    for (auto* controller : controllers)
        if (std::find(controllers_.begin(), controllers_.end(), controller) == controllers_.end()) {
            addChild(controller);
            pages_->addWidget(controller);
            connect(controller, &ViewController::tabBarItemChanged, this,
                    [this, controller] { refreshItem(controller); });
        }
    controllers_ = controllers;
    rebuildItems();
    if (!selected_ || std::find(controllers_.begin(), controllers_.end(), selected_.data()) == controllers_.end())
        setSelectedViewController(controllers_.empty() ? nullptr : controllers_.front());
    else
        setSelectedViewController(selected_);
}

void TabBarController::setSelectedViewController(ViewController* controller) {
    if (controller && std::find(controllers_.begin(), controllers_.end(), controller) == controllers_.end()) return;
    selected_ = controller;
    if (controller) pages_->setCurrentWidget(controller);
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(controllers_[i] == controller);
    if (moreButton_) {
        const auto overflow = moreViewControllers();
        moreButton_->setChecked(std::find(overflow.begin(), overflow.end(), controller) != overflow.end());
    }
}

QToolButton* TabBarController::itemButton(const ViewController* controller) const {
    for (std::size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i] == controller) return buttons_[i];
    return nullptr;
}

std::vector<ViewController*> TabBarController::moreViewControllers() const {
    if (controllers_.size() <= kMaximumItems) return {};
    return {controllers_.begin() + (kMaximumItems - 1), controllers_.end()};
}

void TabBarController::rebuildItems() {
    for (auto* button : buttons_) delete button;
    buttons_.clear();
    delete moreButton_;
    moreButton_ = nullptr;
    const auto overflow = moreViewControllers();
    for (auto* controller : controllers_) {
        const bool inMore = std::find(overflow.begin(), overflow.end(), controller) != overflow.end();
        auto* button = new QToolButton(inMore ? static_cast<QWidget*>(more_) : bar_);
        button->setToolButtonStyle(inMore ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* badge = new QLabel(button);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setStyleSheet(QStringLiteral("background: red; color: white; border-radius: 8px; padding: 0 4px;"));
        connect(button, &QToolButton::clicked, this, [this, controller] { tapped(controller); });
        if (inMore)
            more_->layout()->addWidget(button);
        else
            itemsLayout_->addWidget(button);
        buttons_.push_back(button);
        refreshItem(controller);
    }
    if (overflow.empty()) return;
    moreButton_ = new QToolButton(bar_);
    moreButton_->setObjectName(QStringLiteral("more"));
    moreButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    moreButton_->setCheckable(true);
    moreButton_->setAutoRaise(true);
    moreButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    moreButton_->setText(moreItem_.title);
    moreButton_->setIcon(moreItem_.image);
    connect(moreButton_, &QToolButton::clicked, this, [this] {
        pages_->setCurrentWidget(more_);
        for (auto* button : buttons_) button->setChecked(false);
        moreButton_->setChecked(true);
    });
    itemsLayout_->addWidget(moreButton_);
}

void TabBarController::refreshItem(ViewController* controller) {
    auto* button = itemButton(controller);
    if (!button) return;
    const TabBarItem& item = controller->tabBarItem();
    button->setText(item.title);
    button->setIcon(item.image);
    auto* badge = button->findChild<QLabel*>(QStringLiteral("badge"));
    badge->setText(item.badgeValue.value_or(QString()));
    badge->setVisible(item.badgeValue.has_value());
    badge->adjustSize();
    badge->move(button->width() / 2 + 6, 2);
}

void TabBarController::tapped(ViewController* controller) {
    if (!shouldSelect_ || shouldSelect_(controller))
        setSelectedViewController(controller);
    else
        setSelectedViewController(selected_);  // undo the button's own toggle
}

NavigationController* enclosingNavigationController(const QWidget* widget) {
    return enclosing<NavigationController>(widget);
}
TabBarController* enclosingTabBarController(const QWidget* widget) { return enclosing<TabBarController>(widget); }

}  // namespace uikit
