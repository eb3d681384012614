/*
 * Builds the navigation bar and tab bar and the controllers that drive them. A navigation stack
 * reports a new top screen, its controller passes that screen to the bar, and the bar borrows the
 * widgets named by the screen's navigation item until another screen takes over. A back click
 * travels the other way: the bar only signals, the controller pops the stack, and the resulting
 * top change redraws the bar. The tab bar controller keeps its controllers and their buttons in
 * two lists with matching indexes, and moves the surplus to a More page.
 */
#include "uikit/Bars.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "uikit/BarAppearance.h"
#include "uikit/NavigationStack.h"
#include "uikit/ThemeConversion.h"

namespace uikit {

namespace {

// Walks up from the parent, so the widget itself is not a match even when it has type T. Null
// input, or a chain without a T, gives nullptr.
template <class T>
T* enclosing(const QWidget* widget) {
    for (QObject* p = widget ? widget->parent() : nullptr; p; p = p->parent())
        if (auto* found = qobject_cast<T*>(p)) return found;
    return nullptr;
}

// An invalid colour means none was set, and the bar then takes its palette's window colour.
void fillBar(QWidget* bar, const QColor& color) {
    QPainter painter(bar);
    painter.fillRect(bar->rect(), color.isValid() ? color : bar->palette().color(QPalette::Window));
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent),
      prompt_(new QLabel(this)),
      left_(new QWidget(this)),
      centre_(new QWidget(this)),
      title_(new QLabel(centre_)),
      right_(new QWidget(this)),
      below_(new QWidget(this)),
      back_(new QToolButton(left_)) {
    setObjectName(QStringLiteral("navigationBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    // Titles and prompts often carry a name from outside (a contact, a file):
    // never read as markup.
    prompt_->setTextFormat(Qt::PlainText);
    title_->setTextFormat(Qt::PlainText);
    prompt_->setObjectName(QStringLiteral("navigationPrompt"));
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setFixedHeight(20);
    prompt_->hide();
    column->addWidget(prompt_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* box : {left_, right_}) {
        // Both side boxes get a QHBoxLayout here; the casts below and in place() rely on every box
        // having a box layout.
        auto* items = new QHBoxLayout(box);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(6);
    }
    static_cast<QHBoxLayout*>(left_->layout())->addWidget(back_);
    // The stretch has to stay the last entry of the left box, because place() inserts just before
    // it. On the right the stretch comes first and pushes the items to the outer edge.
    static_cast<QHBoxLayout*>(left_->layout())->addStretch(1);
    static_cast<QHBoxLayout*>(right_->layout())->addStretch(1);
    auto* middle = new QHBoxLayout(centre_);
    middle->setContentsMargins(0, 0, 0, 0);
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    middle->addWidget(title_);
    // Equal stretch on both sides and none in the centre keeps the title in the middle while the
    // sides have room, even when only one of them holds items.
    row->addWidget(left_, 1);
    row->addWidget(centre_, 0);
    row->addWidget(right_, 1);
    auto* rowHolder = new QWidget(this);
    rowHolder->setFixedHeight(44);
    rowHolder->setLayout(row);
    column->addWidget(rowHolder);
    auto* search = new QVBoxLayout(below_);
    // The 6 points below the search bar are counted again in showItem()'s height sum; change both
    // together. The same goes for the prompt's 20 and the row's 44.
    search->setContentsMargins(0, 0, 0, 6);
    below_->hide();
    column->addWidget(below_);
    back_->setObjectName(QStringLiteral("navigationBack"));
    back_->setAutoRaise(true);
    back_->setText(QStringLiteral("\u2039"));
    back_->hide();
    connect(back_, &QToolButton::clicked, this, [this] { Q_EMIT backRequested(); });
    setFixedHeight(44);
}
void NavigationBar::setBarStyle(framework::BarStyle style) {
    barStyle_ = style;
    update();
}
void NavigationBar::setTintColor(const QColor& color) {
    tintColor_ = color;
    applyTextColour();
    update();
}
// The text colour is worked out against the bar's background, so a new background needs it
// computed again.
void NavigationBar::setBarTintColor(const QColor& color) {
    barTintColor_ = color;
    applyTextColour();
    update();
}
// Texts in the tint colour, unless it cannot be read on the bar.
void NavigationBar::applyTextColour() {
    const QColor text = tintColor_.isValid() ? readableOn(tintColor_, shownBackground()) : QColor();
    // Each label starts from a fresh palette, so clearing the tint also drops the colour set
    // earlier. Labels draw with WindowText and the back button with ButtonText, hence both roles.
    for (QWidget* label : std::initializer_list<QWidget*>{title_, prompt_, back_}) {
        QPalette p;
        if (text.isValid()) {
            p.setColor(QPalette::WindowText, text);
            p.setColor(QPalette::ButtonText, text);
        }
        label->setPalette(p);
    }
}

// An own bar tint wins; otherwise the shared appearance's background; a
// colour that does not show gives way to the window colour.
QColor NavigationBar::shownBackground() const {
    QColor color = barTintColor_;
    if (!color.isValid())
        if (auto appearance = NavigationBarAppearance::standardAppearance(); appearance && appearance->backgroundColor)
            color = *appearance->backgroundColor;
    return opaqueOr(color, palette().color(QPalette::Window));
}

void NavigationBar::setBackTitle(const QString& title) { back_->setText(QStringLiteral("\u2039 ") + title); }

// Borrows a widget for one of the bar's boxes and records it, so that the next showItem() can hand
// it back. A widget already in the box keeps its position and is only recorded again.
void NavigationBar::place(QWidget* widget, QWidget* box) {
    if (!widget) return;
    placed_.emplace_back(widget);
    if (widget->parentWidget() != box) {
        // With just the back button and the stretch in the left box the count is 2, so the first
        // item goes in at index 1 and the next at index 2, which keeps them in list order.
        auto* layout = static_cast<QBoxLayout*>(box->layout());
        // The left box ends in a stretch: its items go before it.
        if (box == left_) layout->insertWidget(layout->count() - 1, widget);
        else layout->addWidget(widget);
    }
    // Widgets handed back earlier were hidden explicitly, and adding them to a layout does not
    // undo that.
    widget->show();
}

// Swaps the bar's contents to the given screen: first returns the borrowed widgets, then places
// those of the new item. A null owner, or one without a navigation item, leaves an empty title and
// no items. Calling it again for the same screen refreshes the bar without moving widgets that
// remain.
void NavigationBar::showItem(QWidget* owner, bool backButton) {
    NavigationItem* item = owner ? navigationItemOf(owner) : nullptr;
    // The widgets shown so far go back to their screen, unless the new item
    // shows them too.
    std::vector<QWidget*> keep;
    if (item) {
        if (item->leftBarButtonItems)
            for (const auto& w : *item->leftBarButtonItems) keep.push_back(w);
        for (const auto& w : item->rightBarButtonItems) keep.push_back(w);
        // These two may be null, which does no harm: null entries of placed_ are skipped before
        // the list is searched.
        keep.push_back(item->titleView);
        keep.push_back(item->searchBar);
    }
    for (const auto& widget : placed_) {
        if (!widget) continue;
        // A widget stays only when the screen is the same one; on a change of screen everything
        // goes back to the old owner first, and place() fetches what the new item needs.
        const bool stays = owner_ == owner && std::find(keep.begin(), keep.end(), widget.data()) != keep.end();
        if (stays) continue;
        widget->hide();
        if (owner_) {
            // Reparenting takes the widget out of the bar's layout and makes the screen its owner
            // again.
            widget->setParent(owner_);
            widget->hide();
        } else {
            // With no screen to return to, the widget would have no owner, so it is deleted once
            // control is back in the event loop.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
    // Cleared before the placing below, which records the widgets that stayed a second time.
    placed_.clear();
    owner_ = owner;

    title_->setText(item ? item->title : QString());
    if (item && item->title.isEmpty() && owner) title_->setText(owner->windowTitle());
    title_->setVisible(!item || !item->titleView);
    if (item && item->titleView) place(item->titleView, centre_);

    // A left item list that is present but empty still counts as the screen's own, so it hides the
    // back button too.
    const bool ownLeft = item && item->leftBarButtonItems.has_value();
    back_->setVisible(backButton && !ownLeft && !(item && item->hidesBackButton));
    if (ownLeft)
        for (const auto& w : *item->leftBarButtonItems) place(w, left_);
    if (item)
        for (const auto& w : item->rightBarButtonItems) place(w, right_);

    const bool hasPrompt = item && item->prompt.has_value();
    prompt_->setVisible(hasPrompt);
    prompt_->setText(hasPrompt ? *item->prompt : QString());
    const bool hasSearch = item && item->searchBar;
    below_->setVisible(hasSearch);
    if (hasSearch) place(item->searchBar, below_);
    // For example, a prompt and a search bar with a height hint of 30 give 44 + 20 + 36 = 100. A
    // prompt that is set but empty still takes its 20.
    setFixedHeight(44 + (hasPrompt ? 20 : 0) + (hasSearch ? item->searchBar->sizeHint().height() + 6 : 0));
}

void NavigationBar::paintEvent(QPaintEvent*) { fillBar(this, shownBackground()); }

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
// Content that is not a NavigationStack is laid out below the bar, but the bar does not follow it.
void NavigationController::setContent(QWidget* content) {
    layout_->addWidget(content, 1);
    if (auto* stack = qobject_cast<NavigationStack*>(content)) {
        stack_ = stack;
        connect(stack, &NavigationStack::topChanged, this, [this] { refreshBar(); });
        connect(bar_, &NavigationBar::backRequested, this, [this] {
            if (stack_) stack_->pop();
        });
        refreshBar();
    }
}

void NavigationController::refreshBar() {
    if (!stack_) return;
    // The back button needs a screen to go back to: a stack of one shows none, a stack of two
    // does.
    bar_->showItem(stack_->top(), stack_->count() > 1);
}

// A cross cast from the widget to its owner interface; null and screens without that interface
// give nullptr. The pointer leads into the screen and must not be kept beyond its life.
NavigationItem* navigationItemOf(QWidget* screen) {
    auto* owner = dynamic_cast<NavigationItemOwner*>(screen);
    return owner ? &owner->navigationItem() : nullptr;
}

void navigationItemDidChange(QWidget* screen) {
    if (!screen) return;
    auto* controller = enclosing<NavigationController>(screen);
    if (!controller) return;
    auto* stack = NavigationStack::of(screen);
    // A change on a covered screen needs no redraw, because the bar reads the item afresh when
    // that screen becomes the top.
    if (stack && stack->top() == screen) controller->refreshBar();
}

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
// Index 0 puts the content above the bar, which the constructor added first.
void TabBarController::setContent(QWidget* content) { layout_->insertWidget(0, content, 1); }

// Replaces the set of tabs by comparing the old and new lists, so controllers in both keep their
// page and their one signal connection. The list holds plain pointers: a controller must stay
// alive until a later call has taken it out.
void TabBarController::setViewControllers(const std::vector<ViewController*>& controllers, bool animated) {
    (void)animated;  // the desktop bar swaps its items at once
    if (!pages_) {
        pages_ = new QStackedWidget(this);
        setContent(pages_);
        more_ = new ViewController;
        more_->setObjectName(QStringLiteral("moreNavigationController"));
        auto* list = new QVBoxLayout(more_);
        list->setAlignment(Qt::AlignTop);
        // The More page is the stack's first widget, so it is also what shows while there are no
        // controllers.
        pages_->addWidget(more_);
    }
    for (auto* old : controllers_)
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) {
            old->removeFromParent();
            pages_->removeWidget(old);
            // removeWidget() neither deletes nor reparents the page, so the hidden shelf takes it
            // over; a removed controller stays alive and can be added again.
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
    // The list must be stored before the buttons are rebuilt, since rebuildItems() and the button
    // lookup read it.
    controllers_ = controllers;
    rebuildItems();
    // The selection survives when its controller is still listed, otherwise the first one takes
    // over. Selecting again is needed even without a change, as the new buttons start unchecked.
    if (!selected_ || std::find(controllers_.begin(), controllers_.end(), selected_.data()) == controllers_.end())
        setSelectedViewController(controllers_.empty() ? nullptr : controllers_.front());
    else
        setSelectedViewController(selected_);
}

// A controller outside the list is ignored. Null unchecks the buttons but leaves the current page
// alone. setChecked() does not emit clicked, so this does not lead back into tapped().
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

// Up to the limit everything fits on the bar. Beyond it the More button takes one place itself:
// one controller over the limit already puts two under More.
std::vector<ViewController*> TabBarController::moreViewControllers() const {
    if (controllers_.size() <= kMaximumItems) return {};
    return {controllers_.begin() + (kMaximumItems - 1), controllers_.end()};
}

void TabBarController::rebuildItems() {
    // Deleting a button also takes it out of its layout and deletes its badge label.
    for (auto* button : buttons_) delete button;
    buttons_.clear();
    delete moreButton_;
    // Null tells setSelectedViewController() that there is no More button, which holds when the
    // function returns early below.
    moreButton_ = nullptr;
    const auto overflow = moreViewControllers();
    for (auto* controller : controllers_) {
        const bool inMore = std::find(overflow.begin(), overflow.end(), controller) != overflow.end();
        auto* button = new QToolButton(inMore ? static_cast<QWidget*>(more_) : bar_);
        button->setToolButtonStyle(inMore ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, controller] { tapped(controller); });
        if (inMore)
            more_->layout()->addWidget(button);
        else
            itemsLayout_->addWidget(button);
        // The button must be in the list before refreshItem() runs, which finds it by the
        // controller's index.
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
    // Opening More changes the page but not selected_, and does not ask shouldSelect_. The button
    // is checked explicitly because a second click would otherwise toggle it off.
    connect(moreButton_, &QToolButton::clicked, this, [this] {
        pages_->setCurrentWidget(more_);
        for (auto* button : buttons_) button->setChecked(false);
        moreButton_->setChecked(true);
    });
    itemsLayout_->addWidget(moreButton_);
}

void TabBarController::refreshItem(ViewController* controller) {
    auto* button = itemButton(controller);
    // There is no button for a controller that is not in the list, and then nothing to update.
    if (!button) return;
    const TabBarItem& item = controller->tabBarItem();
    button->setText(item.title);
    button->setIcon(item.image);
    // The badge label is made at the item's first badge: most items never
    // show one, and each label's own style sheet, parsed and polished for
    // every button, held the first window back.
    auto* badge = button->findChild<QLabel*>(QStringLiteral("badge"), Qt::FindDirectChildrenOnly);
    if (!badge && !item.badgeValue) return;
    if (!badge) {
        badge = new QLabel(button);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setTextFormat(Qt::PlainText);
        badge->setStyleSheet(QStringLiteral("background: red; color: white; border-radius: 8px; padding: 0 4px;"));
    }
    badge->setText(item.badgeValue.value_or(QString()));
    badge->setVisible(item.badgeValue.has_value());
    badge->adjustSize();
    // Places the badge just right of the button's middle: at a width of 80 its left edge is at 46.
    badge->move(button->width() / 2 + 6, 2);
}

// The click has already toggled the button when this runs. Without a shouldSelect_ callback every
// tap is accepted. A refused tap on the More page also brings the selected controller's page back.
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
