/*
 * Lays out a top bar above a row of side pane and main pane, all inside the one horizontal stack
 * of a themed base controller. Controllers passed to the constructor wait under a hidden shelf
 * widget until viewDidLoad has built the panes. constraintsMade_ marks that moment: before it
 * swapChild only records a child in its slot, after it the same call also puts the child into its
 * pane and gives the pane its size. A child that is taken out goes back to the shelf.
 */
#include "app/ViewController/iPad-Trial/View/SideMenuViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/iPad-Trial/View/QVSeperator.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// A plain child widget does not paint its Window colour by itself, so the auto-fill flag is needed
// as well as the palette. The other palette roles stay as they were.
void setBackground(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}

// A widget can have one layout only, so this runs once per pane; swapChild later finds the same
// layout through pane->layout().
QVBoxLayout* pinnedLayout(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

StackViewController::StackViewController(QWidget* parent)
    : uikit::ViewController(parent), stackView_(new QWidget), stackLayout_(new QHBoxLayout(stackView_)) {
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(0);
}

void StackViewController::viewDidLoad() {
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](StackViewController& stack, const framework::ThemeRef& theme) {
            if (theme) setBackground(&stack, uikit::toQColor(theme->darkNavigationBarColor()));
        })));
    auto* layout = pinnedLayout(this);
    stackView_->setParent(this);
    layout->addWidget(stackView_);
}

SideMenuViewController::SideMenuViewController(uikit::ViewController* mainViewController,
                                               uikit::ViewController* topChildViewController, QWidget* parent)
    : StackViewController(parent),
      mainView_(new QWidget),
      leftView_(new QWidget),
      topView_(new QWidget),
      shelf_(new QWidget(this)),
      mainViewController_(mainViewController),
      topChild_(topChildViewController) {
    // A controller under the hidden shelf has an owner and stays off the screen. Without a parent
    // it would be a window of its own.
    shelf_->hide();
    if (mainViewController_) mainViewController_->setParent(shelf_);
    if (topChild_) topChild_->setParent(shelf_);
}

void SideMenuViewController::viewDidLoad() {
    // The children are taken out and assigned again at the end, because swapChild ignores a child
    // that is already in its slot. QPointer turns null if a controller is destroyed in between.
    QPointer<uikit::ViewController> left = leftChild_;
    QPointer<uikit::ViewController> top = topChild_;
    setLeftChildViewController(nullptr);
    setTopChildViewController(nullptr);
    StackViewController::viewDidLoad();
    setBackground(this, Qt::gray);

    // The top bar spans the width; the side pane and the main pane share
    // the rest side by side, with fixed sizes for the bar and the pane.
    auto* column = new QWidget(stackView());
    auto* columnLayout = pinnedLayout(column);
    auto* row = new QWidget(column);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    leftView_->setParent(row);
    mainView_->setParent(row);
    rowLayout->addWidget(leftView_);
    // Only the main pane has a stretch factor, so it takes the width that the fixed side pane
    // leaves. The row does the same for the height under the top bar.
    rowLayout->addWidget(mainView_, 1);
    topView_->setParent(column);
    columnLayout->addWidget(topView_);
    columnLayout->addWidget(row, 1);
    stackView()->layout()->addWidget(column);
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](SideMenuViewController& menu, const framework::ThemeRef& theme) {
            if (theme) setBackground(menu.leftView_, uikit::toQColor(theme->kurzwahlHeaderColor()));
        })));
    // Both panes need their layout before the setters below run, since swapChild adds the child to
    // pane->layout().
    pinnedLayout(leftView_);
    pinnedLayout(topView_);
    constraintsMade_ = true;
    // Both panes start collapsed. If there is no child to put back, the setters at the end return
    // early and would not set a size.
    applyLeftWidth(0);
    applyTopHeight(0);

    if (mainViewController_) {
        addChild(mainViewController_);
        pinnedLayout(mainView_)->addWidget(mainViewController_);
        mainViewController_->show();
        mainViewController_->didMove(this);
        addSeparator(mainViewController_, false, std::nullopt, 1);
    }
    setLeftChildViewController(left);
    setTopChildViewController(top);
}

void SideMenuViewController::setLeftChildViewController(uikit::ViewController* controller) {
    swapChild(leftChild_, controller, leftView_, "left");
}

void SideMenuViewController::setTopChildViewController(uikit::ViewController* controller) {
    swapChild(topChild_, controller, topView_, "top");
}

// The old child leaves completely before the new one enters, each move framed by willMove and
// didMove. The slot is a reference to leftChild_ or topChild_, so assigning it updates the member
// itself.
void SideMenuViewController::swapChild(QPointer<uikit::ViewController>& slot, uikit::ViewController* controller,
                                       QWidget* pane, const char* name) {
    if (slot.data() == controller) return;
    const bool isLeft = pane == leftView_;
    if (auto* old = slot.data()) {
        qvlogging::LoggerProvider::shared()->info(std::string("setViewControllers: remove ") + name);
        old->willMove(nullptr);
        old->removeFromParent();
        old->hide();
        // The new parent takes the controller out of the pane's layout but does not delete it, so
        // the caller can assign it again later.
        old->setParent(shelf_);
        old->didMove(nullptr);
    }
    slot = controller;
    if (!controller) {
        if (constraintsMade_) isLeft ? applyLeftWidth(0) : applyTopHeight(0);
        return;
    }
    qvlogging::LoggerProvider::shared()->info(std::string("setViewControllers: add ") + name);
    if (!constraintsMade_) return;  // installed when the view loads
    controller->willMove(this);
    addChild(controller);
    pane->layout()->addWidget(controller);
    controller->show();
    controller->didMove(this);
    isLeft ? applyLeftWidth(defaultLeftWidth_) : applyTopHeight(defaultTopHeight_);
}

// Two columns give 450, or 350 in the Mac idiom; any other setting gives 300 or 200. Going from
// 300 to 450 resizes the pane at once if it holds a child after loading; otherwise the new width
// is kept for the next child.
void SideMenuViewController::setLeftWidth(framework::KurzwahlColumnSetting setting) {
    const bool mac = framework::AvatarConstants::isMacIdiom();
    const int width = setting == framework::KurzwahlColumnSetting::two ? (mac ? 350 : 450) : (mac ? 200 : 300);
    const int previous = defaultLeftWidth_;
    defaultLeftWidth_ = width;
    if (width != previous && leftChild_ && constraintsMade_) applyLeftWidth(width);
}

void SideMenuViewController::applyLeftWidth(int width) {
    leftWidth_ = width;
    leftView_->setFixedWidth(width);
}

void SideMenuViewController::applyTopHeight(int height) {
    topHeight_ = height;
    topView_->setFixedHeight(height);
}

}  // namespace app
