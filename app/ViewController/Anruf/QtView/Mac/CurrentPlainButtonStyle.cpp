/*
 * Gives a widget a coloured, rounded background and matching content colour without subclassing
 * it. A style object is made as a child of the target, leaves a pointer to itself in a property of
 * the target and listens to the target's events. Enter, leave and enabled changes update the state
 * and ask for a repaint; the paint event then reads the colour sources and draws the shape.
 * Content colour travels through the palette, while the background is painted directly.
 */
#include "app/ViewController/Anruf/QtView/Mac/CurrentPlainButtonStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "framework/Theme/NamedColors.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

// The constructor writes this property and of() reads it, which is how a second apply() finds the
// existing style.
constexpr const char* kStyleProperty = "calvoriaCallButtonStyle";

// A colour of the current theme, read when drawn.
std::function<QColor()> themeColor(framework::Color (framework::Theme::*member)() const, bool darker = false) {
    return [member, darker] {
        auto theme = framework::ThemeManager::shared().current();
        // Without a theme the colour is transparent, so the paint step draws no shape.
        if (!theme) return QColor(Qt::transparent);
        const auto color = ((*theme).*member)();
        return uikit::toQColor(darker ? color.darker() : color);
    };
}

}  // namespace

CallButtonColors CallButtonColors::defaultColors() {
    return {themeColor(&framework::Theme::cellBackgroundColor), themeColor(&framework::Theme::cellTextColor), [] {
                return uikit::toQColor(framework::NamedColors::color("callHoverColor", framework::SystemColors::lightGray()));
            }};
}

CallButtonColors CallButtonColors::accept() {
    return {themeColor(&framework::Theme::callButtonBackgroundColor), [] { return QColor(Qt::white); },
            themeColor(&framework::Theme::callButtonBackgroundColor, true)};
}

CallButtonColors CallButtonColors::hangUp() {
    return {themeColor(&framework::Theme::quorvinRed), [] { return QColor(Qt::white); },
            themeColor(&framework::Theme::quorvinRed, true)};
}

CurrentPlainButtonStyle::CurrentPlainButtonStyle(QWidget* target, CallButtonColors colors, bool isSelected)
    : QObject(target), target_(target), colors_(std::move(colors)), isSelected_(isSelected) {
    // Stored as a plain QObject pointer, the type that of() asks for before it casts back.
    target->setProperty(kStyleProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    target->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    target->installEventFilter(this);
    // A pointer already over the target sends no new Enter event, so the starting state is read
    // here.
    isHovering_ = target->underMouse();
    restyle();
}

CurrentPlainButtonStyle* CurrentPlainButtonStyle::apply(QWidget* target, const CallButtonColors& colors, bool isSelected) {
    if (auto* existing = of(target)) {
        existing->colors_ = colors;
        existing->setSelected(isSelected);
        // Needed even after setSelected(), which returns early when the selection is unchanged and
        // would leave new colours undrawn.
        existing->restyle();
        return existing;
    }
    return new CurrentPlainButtonStyle(target, colors, isSelected);
}

CurrentPlainButtonStyle* CurrentPlainButtonStyle::of(const QWidget* target) {
    if (!target) return nullptr;
    return qobject_cast<CurrentPlainButtonStyle*>(target->property(kStyleProperty).value<QObject*>());
}

void CurrentPlainButtonStyle::setSelected(bool selected) {
    if (selected == isSelected_) return;
    isSelected_ = selected;
    restyle();
}

QColor CurrentPlainButtonStyle::foreground() const {
    if (!target_ || !target_->isEnabled()) return uikit::toQColor(framework::SystemColors::gray());
    return isSelected_ ? colors_.color() : colors_.foregroundColor();
}

// Disabled wins over hover, and hover over selection. A selected button under the pointer
// therefore has the hover colour behind content that still uses the swapped colour from
// foreground().
QColor CurrentPlainButtonStyle::background() const {
    if (!target_ || !target_->isEnabled()) return QColor(Qt::transparent);
    if (isHovering_) return colors_.hoverColor();
    return isSelected_ ? colors_.foregroundColor() : colors_.color();
}

void CurrentPlainButtonStyle::restyle() {
    if (!target_) return;
    const QColor content = foreground();
    QPalette palette = target_->palette();
    // The palette is set only on a real difference, since setting it makes Qt send a palette
    // change and repaint the target.
    if (palette.color(QPalette::ButtonText) != content || palette.color(QPalette::WindowText) != content) {
        for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) palette.setColor(role, content);
        target_->setPalette(palette);
    }
    target_->update();
}

bool CurrentPlainButtonStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_.data()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            isHovering_ = true;
            restyle();
            break;
        case QEvent::Leave:
            isHovering_ = false;
            restyle();
            break;
        case QEvent::EnabledChange: restyle(); break;
        // The filter sees the paint event before the target does, so the shape lies beneath what
        // the target then draws itself.
        case QEvent::Paint: {
            // A theme may have changed since the last drawing.
            const QColor content = foreground();
            // Restyling schedules another paint, so it runs only on a mismatch; doing it
            // unconditionally would repaint without end.
            if (target_->palette().color(QPalette::ButtonText) != content) restyle();
            const QColor behind = background();
            if (behind.alpha() > 0) {
                QPainter painter(target_);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath shape;
                shape.addRoundedRect(QRectF(target_->rect()), kCornerRadius, kCornerRadius);
                painter.fillPath(shape, behind);
            }
            break;
        }
        default: break;
    }
    // The base filter returns false, so the target still handles each event itself.
    return QObject::eventFilter(watched, event);
}

}  // namespace app
