/*
 * Draws a horizontal slider in three layers, each over the one before: the whole track, the played
 * part up to the middle of the handle, and the round knob. Positions come from the style and
 * colours from the palette, both read anew at each paint.
 */
#include "app/Views/BubbleCollectionViewCell/Content/VoiceProgressSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace app {

VoiceProgressSlider::VoiceProgressSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void VoiceProgressSlider::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Where the style places the handle, so the handle drawn is the one a
    // press grabs.
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor track = palette().color(group, QPalette::Mid);
    const QColor played = palette().color(group, QPalette::Highlight);
    const QColor knob = palette().color(group, QPalette::Button);
    const QColor rim = palette().color(group, QPalette::Dark);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    constexpr qreal kTrackHeight = 4;
    // The centre of a QRect is a whole pixel, so 0.5 moves to the middle of it: a centre at y 10
    // puts the 4 high track from 8.5 to 12.5.
    const QRectF line(groove.left(), groove.center().y() + 0.5 - kTrackHeight / 2, groove.width(), kTrackHeight);
    painter.setBrush(track);
    painter.drawRoundedRect(line, kTrackHeight / 2, kTrackHeight / 2);
    const bool leftToRight = option.direction == Qt::LeftToRight;
    // In a right-to-left layout the played part grows from the right end. The limits keep its
    // width from going negative when the handle's middle lies beyond the end of the track.
    const qreal reach = leftToRight ? std::max(line.left(), qreal(handle.center().x()))
                                    : std::min(line.right(), qreal(handle.center().x()));
    const QRectF done = leftToRight ? QRectF(QPointF(line.left(), line.top()), QPointF(reach, line.bottom()))
                                    : QRectF(QPointF(reach, line.top()), QPointF(line.right(), line.bottom()));
    if (done.width() > 0) {
        painter.setBrush(played);
        painter.drawRoundedRect(done, kTrackHeight / 2, kTrackHeight / 2);
    }
    // Two pixels less than the handle's shorter side leave room for the outline: a handle of 16 x
    // 20 gives a circle of 14. A tiny handle gives 0, not a negative size.
    const qreal edge = std::max(0, std::min(handle.width(), handle.height()) - 2);
    const QRectF knobRect(QPointF(handle.center()) + QPointF(0.5, 0.5) - QPointF(edge / 2, edge / 2), QSizeF(edge, edge));
    // Keyboard focus is shown by the outline alone, drawn in the colour of the played part.
    painter.setPen(QPen(hasFocus() ? played : rim, 1));
    painter.setBrush(knob);
    painter.drawEllipse(knobRect);
}

}  // namespace app
