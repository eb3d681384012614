#include "app/Views/BadgeView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "uikit/ThemeConversion.h"

namespace app {

BadgeView::BadgeView(QWidget* parent) : QLabel(parent) {
    setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::footnote)));
    setAlignment(Qt::AlignCenter);
    QPointer<BadgeView> self(this);
    themeObservationTokens.push_back(themePublisher().subscribe([self](const framework::ThemeRef& theme) {
        if (!self || !theme) return;
        self->textColor_ = uikit::toQColor(theme->badgeTextColor());
        self->backgroundColor_ = uikit::toQColor(theme->badgeBackgroundColor());
        self->update();
    }));
    setCount(std::nullopt);
}

void BadgeView::setCount(std::optional<int> count) {
    count_ = count;
    if (!count) return;
    if (*count < 1) {
        hide();
        return;
    }
    setText(*count < 1000 ? QString::number(*count) : QStringLiteral("999+"));
    show();
}

void BadgeView::setText(const QString& text) {
    QLabel::setText(text);
    adjustSize();
}

QSize BadgeView::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, QLabel::text());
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
