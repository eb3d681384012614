/*
 * Computes where a square icon and the text go, then draws the text itself and moves a child image
 * view to the icon's place. Without an icon, painting is left to QLabel. The geometry comes from
 * layoutFor(), which changes no state and works for any given size.
 */
#include "app/Views/IconLabel.h"

#include <QPainter>
#include <algorithm>

namespace app {

IconLabel::IconLabel(QWidget* parent) : QLabel(parent), iconImageView_(new uikit::ImageView(this)) {
    iconImageView_->setContentMode(uikit::ContentMode::aspectFit);
    iconImageView_->hide();
}

void IconLabel::setIcon(std::optional<Icon> icon) {
    icon_ = std::move(icon);
    iconImageView_->setImage({icon_ ? icon_->image : QImage(), uikit::RenderingMode::original});
    // The view is shown for a real image only, but an Icon with a null image still counts as an
    // icon in layoutFor() and keeps its space.
    iconImageView_->setVisible(icon_.has_value() && !icon_->image.isNull());
    update();
}

void IconLabel::setText(const QString& text) {
    QLabel::setText(text);
    update();
}

IconLabel::Layout IconLabel::layoutFor(QSizeF size) const {
    const double W = size.width(), H = size.height();
    if (!icon_) return {std::nullopt, QRectF(0, 0, W, H)};
    if (text().isEmpty()) {
        // The largest centred square: in 30 by 20 the icon is 20 wide and starts at x = 5.
        const double S = std::min(W, H);
        return {QRectF((W - S) / 2, (H - S) / 2, S, S), std::nullopt};
    }
    // A font sized in pixels reports a point size of -1; QFontInfo then supplies the size in
    // points.
    const double S = font().pointSizeF() > 0 ? font().pointSizeF() : QFontInfo(font()).pointSizeF();
    const double D = kSpacing;
    const int flags = int(alignment() & Qt::AlignHorizontal_Mask) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRectF P = fontMetrics().boundingRect(QRectF(0, 0, std::max(0.0, W - S - D), H).toRect(), flags, text());
    const double w = std::min(P.width(), std::max(0.0, W - S - D)), h = std::min(P.height(), H);
    // With the icon on the right, the text gets all the room before it and the label's alignment
    // places it there. Take width 200, icon 12, gap 5 and text 60, centred: the room is 183, the
    // text runs from 61.5 to 121.5, and the icon starts at 126.5. On the left, the icon starts at
    // 61.5 and the text at 78.5.
    const QRectF inP(0, 0, std::max(0.0, W - S - D), H);
    const double Y = (H - S) / 2;
    const double B = w + D + S;
    const bool left = icon_->alignment == IconAlignment::left;
    const auto horizontal = alignment() & Qt::AlignHorizontal_Mask;
    double X = 0;
    QRectF textRect;
    if (horizontal & (Qt::AlignLeft | Qt::AlignJustify) || horizontal == 0) {
        X = left ? 0 : W - S;
        textRect = left ? QRectF(S + D, 0, w, h) : inP;
    } else if (horizontal & Qt::AlignRight) {
        X = left ? W - B : W - S;
        textRect = left ? QRectF(X + S + D, 0, w, h) : inP;
    } else if (horizontal & Qt::AlignHCenter) {
        X = left ? (W - B) / 2 : (W - B) / 2 + w + D;
        textRect = left ? QRectF(X + S + D, 0, w, h) : inP;
    } else {
        return {std::nullopt, QRectF(0, 0, W, H)};
    }
    return {QRectF(X, Y, S, S), textRect};
}

void IconLabel::paintEvent(QPaintEvent* event) {
    if (!icon_) {
        QLabel::paintEvent(event);
        return;
    }
    const Layout layout = layoutFor(QSizeF(contentsRect().size()));
    if (layout.text) {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
        painter.drawText(layout.text->translated(contentsRect().topLeft()), flags, text());
    }
    // Without an icon rectangle the view keeps its previous geometry.
    if (layout.icon) iconImageView_->setGeometry(layout.icon->translated(contentsRect().topLeft()).toRect());
}

}  // namespace app
