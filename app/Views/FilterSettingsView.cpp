/*
 * Stacks titled rows of segmented controls in one vertical layout and paints the plate behind
 * them. Each control's valueChanged signal arrives at a single slot, which finds the sender and
 * passes its selected index to that control's own callback. The layout also serves as the list of
 * controls, so none is stored separately.
 */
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

FilterSegmentedControl* FilterSettingsView::addRow(const QString& title, const QStringList& items) {
    auto* label = new QLabel(title.toUpper(), this);
    label->setObjectName(QStringLiteral("filterTitle"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    bindColor<QLabel>(
        label, [](QLabel& view, const QColor& color) {
            // Changes one role in a copy of the label's palette, leaving its other colours as they
            // are.
            QPalette palette = view.palette();
            palette.setColor(QPalette::WindowText, color);
            view.setPalette(palette);
        },
        &framework::Theme::defaultTintColor);
    auto* control = new FilterSegmentedControl(items, this);
    bindColor<FilterSegmentedControl>(
        control, [](FilterSegmentedControl& view, const QColor& color) { view.setTintColor(color); },
        &framework::Theme::defaultTintColor);
    connect(control, &FilterSegmentedControl::valueChanged, this, &FilterSettingsView::segmentedControValueDidChange);
    fullWidthStack_->addWidget(label);
    fullWidthStack_->addWidget(control);
    // Resizes the bar to its size hint after each added row, so its height grows with the rows.
    adjustSize();
    return control;
}

void FilterSettingsView::segmentedControValueDidChange() {
    // sender() is valid only while the slot runs from a signal, so calling this method directly
    // does nothing. The callback may still be empty, as addRow() doesn't set it;
    // addSegmentedFilter() does so afterwards.
    auto* control = qobject_cast<FilterSegmentedControl*>(sender());
    if (control && control->valueDidChangeBlock) control->valueDidChangeBlock(control->selectedSegmentIndex());
}

std::vector<FilterSegmentedControl*> FilterSettingsView::segmentedControls() const {
    std::vector<FilterSegmentedControl*> controls;
    // Titles and controls alternate in the column. The cast yields null for a title label and for
    // an item without a widget, so both are skipped.
    for (int index = 0; index < fullWidthStack_->count(); ++index)
        if (auto* control = qobject_cast<FilterSegmentedControl*>(fullWidthStack_->itemAt(index)->widget()))
            controls.push_back(control);
    return controls;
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
    // Angles start at three o'clock and a negative sweep runs clockwise. In a box of 100 by 50 the
    // right edge stops at (100, 45) and this arc ends at (95, 50). The second arc starts at 270,
    // the bottom, and leads from (5, 50) to (0, 45).
    path.arcTo(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(box.left() + r, box.bottom());
    path.arcTo(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r, 270, -90);
    path.closeSubpath();
    QColor plate = palette().window().color();
    plate.setAlphaF(0.92);
    painter.fillPath(path, plate);
}

}  // namespace app
