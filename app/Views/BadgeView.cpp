/*
 * Draws a count as a pill and hides itself when there is nothing to count. setCount() chooses the
 * text, setText() resizes to sizeHint(), and paintEvent() draws with the colours the theme
 * subscription last stored.
 */
#include "app/Views/BadgeView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/Views/WidgetLifetime.h"
#include "uikit/ThemeConversion.h"

namespace app {

BadgeView::BadgeView(QWidget* parent) : QLabel(parent) {
    setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::footnote)));
    setAlignment(Qt::AlignCenter);
    themeObservationTokens.push_back(
        themePublisher().subscribe(whileWidgetLives(this, [](BadgeView& badge, const framework::ThemeRef& theme) {
            if (!theme) return;
            badge.textColor_ = uikit::toQColor(theme->badgeTextColor());
            badge.backgroundColor_ = uikit::toQColor(theme->badgeBackgroundColor());
            badge.update();
        })));
    setCount(std::nullopt);
}

void BadgeView::setCount(std::optional<int> count) {
    count_ = count;
    // No count leaves text and visibility alone, so a text given through setText() stays.
    if (!count) return;
    if (*count < 1) {
        hide();
        return;
    }
    setText(*count < 1000 ? QString::number(*count) : QStringLiteral("999+"));
    show();
}

// QLabel::setText() is not virtual: a call through a QLabel pointer would skip the resizing.
void BadgeView::setText(const QString& text) {
    QLabel::setText(text);
    adjustSize();
}

QSize BadgeView::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, QLabel::text());
    // A text of 20 × 12 gives 36 × 18, hence a corner radius of 9.
    return text.grownBy(textInsets);
}

void BadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(pill, backgroundColor_);
    painter.setPen(textColor_);
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(textInsets), Qt::AlignCenter, text());
}

}  // namespace app
