#include "QVRSimpleUI/QVSimpleTextField.h"

#include <QKeyEvent>
#include <QPointer>
#include <chrono>

#include "QVRSimpleUI/Appearance.h"
#include "platform/MainQueue.h"

namespace qvrsimpleui {

namespace {
constexpr auto kEditingDelay = std::chrono::milliseconds(250);
}

QVSimpleTextField::QVSimpleTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (actionBlock) actionBlock(text.isNull() ? std::nullopt : std::optional(text.toStdString()));
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (onReturn) onReturn(this);
    });
    QPalette p = palette();
    p.setColor(QPalette::Text, Appearance::tintColor());
    setPalette(p);
}

void QVSimpleTextField::didBeginEdeting() {
    QPointer<QVSimpleTextField> self(this);
    platform::MainQueue::asyncAfter(kEditingDelay, [self] {
        if (self && self->didBeginEditingBlock) self->didBeginEditingBlock(self);
    });
    // The field's own window: a quarter second after the first start of
    // editing, ends of editing are reported from then on.
    if (shouldSendEndEdeting_ || windowOpen_) return;
    windowOpen_ = true;
    platform::MainQueue::asyncAfter(kEditingDelay, [self] {
        if (!self) return;
        self->windowOpen_ = false;
        self->shouldSendEndEdeting_ = true;
    });
}

void QVSimpleTextField::didEndEditing() {
    if (!shouldSendEndEdeting_) return;
    QPointer<QVSimpleTextField> self(this);
    platform::MainQueue::asyncAfter(kEditingDelay, [self] {
        if (self && self->didEndEditingBlock) self->didEndEditingBlock(self);
    });
}

void QVSimpleTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    didBeginEdeting();
}

void QVSimpleTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    didEndEditing();
}

void QVSimpleTextField::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint();
    if (typing && shouldChangeCharacters && !shouldChangeCharacters(text)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace qvrsimpleui
