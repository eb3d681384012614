/*
 * Shows screens in two ways: as a stack inside one widget, where the last one pushed is visible,
 * or in a presentation of their own as a dialog, popup or cover over a window. Both take the
 * screen into a margin-free layout, and both can be found from a widget within by climbing its
 * parents. A popped screen and a closed presentation are deleted by the code here, so callers
 * should not hold on to them.
 */
#include "uikit/NavigationStack.h"

#include <QEvent>

#include <QVBoxLayout>

namespace uikit {

NavigationStack::NavigationStack(QWidget* root, QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    if (root) push(root);
}

void NavigationStack::push(QWidget* screen) {
    stack_->addWidget(screen);
    stack_->setCurrentWidget(screen);
    Q_EMIT topChanged(screen);
}

void NavigationStack::pop() {
    // The first screen stays: with a single one left, a pop does nothing and emits nothing.
    if (stack_->count() < 2) return;
    QWidget* top = stack_->currentWidget();
    stack_->removeWidget(top);
    // The screen pushed before the removed one is now last. It is chosen explicitly, so the result
    // doesn't depend on which one the stacked widget picks.
    stack_->setCurrentIndex(stack_->count() - 1);
    Q_EMIT topChanged(stack_->currentWidget());
    // Deletion waits for the event loop, so a screen can ask for its own pop from one of its
    // handlers and still return from it.
    top->deleteLater();
}

NavigationStack* NavigationStack::of(const QWidget* screen) {
    // The search starts at the parent, so a stack that is itself a screen finds the one around it.
    for (const QWidget* w = screen ? screen->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<NavigationStack*>(const_cast<QWidget*>(w))) return stack;
    return nullptr;
}

Presentation::Presentation(QWidget* screen, Style style, QWidget* anchor)
    : QWidget(nullptr, style == Style::popover        ? Qt::Popup
                       : style == Style::overFullScreen ? Qt::Widget
                                                        : Qt::Dialog),
      screen_(screen),
      style_(style),
      anchor_(anchor) {
    // Closing is what frees the presentation, and the screen with it as its child.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
}

Presentation* Presentation::present(QWidget* presenter, QWidget* screen, Style style, QWidget* anchor) {
    auto* p = new Presentation(screen, style, anchor);
    if (style == Style::overFullScreen && presenter) {
        QWidget* window = presenter->window();
        // As a child of the window it is placed in the window's own coordinates. Changing the
        // parent hides a widget, so show comes afterwards.
        p->setParent(window);
        p->setGeometry(window->rect());
        window->installEventFilter(p);
        p->show();
        p->raise();
        return p;
    }
    if (style == Style::modal) {
        p->setWindowModality(Qt::WindowModal);
        if (presenter) p->resize(presenter->window()->size());
    } else {
        QWidget* at = anchor ? anchor : presenter;
        // The top left corner goes to the bottom left corner of the anchor, in screen coordinates
        // because this is a window of its own.
        if (at) p->move(at->mapToGlobal(QPoint(0, at->height())));
        p->resize(320, 400);
    }
    p->show();
    return p;
}

Presentation* Presentation::of(const QWidget* screen) {
    for (const QWidget* w = screen; w; w = w->parentWidget())
        if (auto* p = qobject_cast<Presentation*>(const_cast<QWidget*>(w))) return p;
    return nullptr;
}

void Presentation::dismiss() { close(); }

bool Presentation::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the cover as large as the window beneath it, since no layout of that window manages
    // it.
    if (style_ == Style::overFullScreen && watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace uikit
