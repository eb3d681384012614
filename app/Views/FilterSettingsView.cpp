#include "app/Views/FilterSettingsView.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

FilterSettingsView::FilterSettingsView(QWidget* parent) : QWidget(parent) { setupViews(); }

void FilterSettingsView::setupViews() {
    setAttribute(Qt::WA_TranslucentBackground);
    fullWidthStack_ = new QVBoxLayout(this);
    fullWidthStack_->setContentsMargins(10, 10, 10, 10);
    fullWidthStack_->setSpacing(5);
}

// The plate stands in for the light blur: the window colour, mostly opaque,
// its lower corners rounded by 5.
void FilterSettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const double r = 5;
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.topRight());
    path.lineTo(box.right(), box.bottom() - r);
    path.arcTo(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(box.left() + r, box.bottom());
    path.arcTo(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r, 270, -90);
    path.closeSubpath();
    QColor plate = palette().window().color();
    plate.setAlphaF(0.92);
    painter.fillPath(path, plate);
}

}  // namespace app
