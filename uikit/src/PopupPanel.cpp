/*
 * A frame inside a host widget that sits directly on top of an anchor and takes its width. It
 * starts hidden; showing it stores the anchor and the wanted height, and event filters on host and
 * anchor place it again when either moves or is resized.
 */
#include "uikit/PopupPanel.h"

#include <QEvent>
#include <QVBoxLayout>

namespace uikit {

PopupPanel::PopupPanel(QWidget* host) : QFrame(host) {
    setObjectName(QStringLiteral("PopupPanel"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (host) host->installEventFilter(this);
    hide();
}

void PopupPanel::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

void PopupPanel::showAbove(QWidget* anchor, int height) {
    if (anchor_) anchor_->removeEventFilter(this);
    anchor_ = anchor;
    height_ = height;
    if (anchor_) anchor_->installEventFilter(this);
    place();
    show();
    raise();
}

void PopupPanel::place() {
    QWidget* host = parentWidget();
    if (!host || !anchor_) return;
    // The mapping needs the host to be an ancestor of the anchor.
    const QPoint topLeft = anchor_->mapTo(host, QPoint(0, 0));
    // The bottom edge stays on the anchor when room runs out: with the anchor at y 120 and a
    // height of 200, top becomes 0 and the panel is 120 high.
    const int top = std::max(0, topLeft.y() - height_);
    setGeometry(topLeft.x(), top, anchor_->width(), topLeft.y() - top);
}

bool PopupPanel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parentWidget() || watched == anchor_) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QFrame::eventFilter(watched, event);
}

}  // namespace uikit
