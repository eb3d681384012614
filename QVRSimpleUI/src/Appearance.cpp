/*
 * Holds the kit's shared look in function-local statics, each built on its accessor's first call
 * and handed out by mutable reference, so an assignment through the accessor is what later calls
 * return. Assigning announces nothing by itself: table screens that are already loaded recolour
 * when didChangePublisher sends.
 */
#include "QVRSimpleUI/Appearance.h"

#include <QPainter>
#include <QPen>

namespace qvrsimpleui {

namespace {

// The kit's own check images (25 points high like the theme's), drawn once:
// a rounded square outline, ticked or empty.
QImage checkImage(bool ticked) {
    // The ground stays at alpha 0, so tinting, which swaps colour and keeps alpha, later colours
    // the strokes alone.
    QImage image(25, 25, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // The outline runs from 3 to 22 and its 2-wide pen reaches from 2 to 23, leaving 2 clear
    // pixels on each side of the 25.
    painter.drawRoundedRect(QRectF(3, 3, 19, 19), 4, 4);
    if (ticked) {
        painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{7.5, 12.5}, {11, 16.5}, {17.5, 8.5}};
        painter.drawPolyline(tick, 3);
    }
    return image;
}

}  // namespace

// Light-appearance values of the usual system colours.
QColor& Appearance::cellBackgroundColor() {
    static QColor value(255, 255, 255);
    return value;
}
QColor& Appearance::cellHintColor() {
    static QColor value(60, 60, 67, 77);
    return value;
}
QColor& Appearance::cellTextColor() {
    static QColor value(0, 0, 0);
    return value;
}
QColor& Appearance::tintColor() {
    static QColor value(0, 0, 255);
    return value;
}
QColor& Appearance::tabbarTintColor() {
    static QColor value(0, 0, 255);
    return value;
}
QColor& Appearance::defaultBackgroundColor() {
    static QColor value(242, 242, 247);
    return value;
}
QColor& Appearance::defaultBackgroundTextColor() {
    static QColor value(0, 0, 0);
    return value;
}
std::optional<QImage>& Appearance::checkMarkFull() {
    static std::optional<QImage> value(checkImage(true));
    return value;
}
std::optional<QImage>& Appearance::checkMarkEmpty() {
    static std::optional<QImage> value(checkImage(false));
    return value;
}
// Null until one is assigned; screens then use their navigation stack or a presentation.
std::shared_ptr<Coordinator>& Appearance::coorinator() {
    static std::shared_ptr<Coordinator> value;
    return value;
}
// Starts as a do-nothing function because viewDidLoad calls it without a check.
std::function<void(QVSimpleTableViewController&)>& Appearance::applyThemeToViewController() {
    static std::function<void(QVSimpleTableViewController&)> value = [](QVSimpleTableViewController&) {};
    return value;
}
platform::PassthroughSubject<bool>& Appearance::didChangePublisher() {
    static platform::PassthroughSubject<bool> value;
    return value;
}

}  // namespace qvrsimpleui
