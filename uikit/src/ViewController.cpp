#include "uikit/ViewController.h"

#include <QEvent>

namespace uikit {

TraitCollection TraitCollection::forWidth(int width) {
    return {width < kCompactWidthLimit ? UserInterfaceSizeClass::compact : UserInterfaceSizeClass::regular};
}

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

ViewController::~ViewController() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void ViewController::loadViewIfNeeded() {
    if (loaded_) return;
    loaded_ = true;
    viewDidLoad();
}

TraitCollection ViewController::traitCollection() const {
    if (override_) return *override_;
    return TraitCollection::forWidth(window()->width());
}

void ViewController::setOverrideTraitCollection(std::optional<TraitCollection> traits) {
    override_ = traits;
    checkTransition();
}

void ViewController::setTitle(const QString& title) {
    navigationItem_.title = title;
    navigationItemDidChange(this);
}

void ViewController::addChild(ViewController* child) {
    if (!child || child->parentController_ == this) return;
    if (child->parentController_) child->removeFromParent();
    child->parentController_ = this;
    children_.emplace_back(child);
}

void ViewController::removeFromParent() {
    if (!parentController_) return;
    auto& siblings = parentController_->children_;
    std::erase_if(siblings, [this](const QPointer<ViewController>& c) { return c == this; });
    parentController_ = nullptr;
}

std::vector<ViewController*> ViewController::childViewControllers() const {
    std::vector<ViewController*> list;
    for (const auto& child : children_)
        if (child) list.push_back(child);
    return list;
}

void ViewController::present(ViewController* controller, Presentation::Style style, QWidget* anchor) {
    if (!controller || presented_) return;
    presented_ = controller;
    Presentation::present(this, controller, style, anchor);
}

void ViewController::dismiss() {
    if (presented_) {
        if (auto* presentation = Presentation::of(presented_)) presentation->dismiss();
        presented_ = nullptr;
        return;
    }
    if (auto* presentation = Presentation::of(this)) presentation->dismiss();
}

void ViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadViewIfNeeded();
    watchWindow();
    lastTraits_ = traitCollection();
    viewWillAppear();
    viewDidAppear();
}

void ViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    viewWillDisappear();
    viewDidDisappear();
}

void ViewController::watchWindow() {
    QWidget* top = window();
    if (top == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) checkTransition();
    return QWidget::eventFilter(watched, event);
}

void ViewController::checkTransition() {
    if (!loaded_) return;
    TraitCollection now = traitCollection();
    if (lastTraits_ && *lastTraits_ == now) return;
    bool first = !lastTraits_;
    lastTraits_ = now;
    if (!first) willTransition(now);
}

}  // namespace uikit
