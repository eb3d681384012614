/*
 * Paints the avatar afresh from the model's current values and turns a left click into the model's
 * callback. The constructor subscribes to the model's change signal, which only asks for a
 * repaint; paintEvent then reads the properties and draws the state shape, the disc and the flags
 * in that order, later ones covering earlier ones. Nothing drawn is cached in the widget, so the
 * model stays the only source of what is shown.
 */
#include "VessaAvatar/VessaAvatarView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <mutex>

// Q_INIT_RESOURCE has to be used outside any namespace, which is why this function stands here.
static void initVessaAvatarResources() { Q_INIT_RESOURCE(VessaAvatar); }

namespace vessaavatar {

namespace {

using Pos = VessaAvatarFlag::FlagPosition;

bool has(const std::vector<Pos>& list, Pos p) { return std::find(list.begin(), list.end(), p) != list.end(); }

}  // namespace

// Runs clockwise from the top edge, each corner ending where the next edge begins. For 90 × 60, r
// is 30: the top edge goes from x = 30 to 60, and a round top right corner turns about (60, 30) to
// reach (90, 30). The radius comes from the height alone, so the width should be at least the
// height.
QPainterPath VessaAvatarFlag::path(const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    const double r = h / 2;
    QPainterPath path;
    // Qt's arcs run counter-clockwise in degrees; on screen (y down) the
    // outline's clockwise quarter turns are negative sweeps.
    auto arc = [&](double cx, double cy, double startDegrees) {
        path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), startDegrees, -90);
    };
    path.moveTo(r, 0);
    path.lineTo(w - r, 0);
    if (has(flagPositions, Pos::topRight)) {
        path.lineTo(w, 0);
        path.lineTo(w, r);
    } else {
        arc(w - r, r, 90);
    }
    if (has(flagPositions, Pos::bottomRight)) {
        path.lineTo(w, h);
        path.lineTo(w - r, h);
    } else {
        arc(w - r, r, 0);
    }
    path.lineTo(r, h);
    if (has(flagPositions, Pos::bottomLeft)) {
        path.lineTo(0, h);
        path.lineTo(0, r);
    } else {
        arc(r, r, -90);
    }
    if (has(flagPositions, Pos::topLeft)) {
        path.lineTo(0, 0);
        path.lineTo(r, 0);
    } else {
        arc(r, r, 180);
    }
    path.closeSubpath();
    return path;
}

PhoneStateStyle styleOf(VessaPhoneState state) {
    switch (state) {
        case VessaPhoneState::available:
            return {QColor(122, 187, 65), {Pos::bottomLeft}};
        case VessaPhoneState::onPhone:
            return {QColor(208, 44, 31), {Pos::topLeft}};
        case VessaPhoneState::unAvailable:
            return {QColor(91, 100, 108), {Pos::bottomRight}};
        case VessaPhoneState::ringing:
            return {QColor(249, 219, 82), {Pos::topRight}};
        case VessaPhoneState::queuePause:
            return {QColor(37, 87, 201), {Pos::bottomRight}};
        case VessaPhoneState::alienUser:
            break;
    }
    // Foreign users get grey with no squared corner, a full circle or capsule.
    return {QColor(172, 176, 179), {}};
}

QImage flagImage(const std::string& name) {
    static std::once_flag once;
    // Registers the resources before the first lookup, once even if several callers arrive
    // together.
    std::call_once(once, [] { initVessaAvatarResources(); });
    return QImage(QStringLiteral(":/QVRSimpleUI_VessaAvatar/%1.png").arg(QString::fromStdString(name)));
}

VessaAvatarView::VessaAvatarView(std::shared_ptr<VessaAvatarModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // Announced before the value is stored: redraw from the event loop.
    QPointer<VessaAvatarView> self(this);
    // The model must not be null. update() merely queues a paint, so several changes in a row can
    // share one, and the QPointer turns null once the widget is gone.
    observation_ = model_->objectWillChange().sink([self](bool) {
        if (self) self->update();
    });
}

void VessaAvatarView::paintEvent(QPaintEvent*) {
    const double W = width();
    const double H = height();
    const double p = avatarPadding;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const PhoneStateStyle style = styleOf(model_->phoneState.get());
    painter.fillPath(VessaAvatarFlag{style.squaredCorner}.path(QSizeF(W, H)), style.color);

    // For a 90 × 60 widget the diameter is 56 and the disc spans x 32 to 88, y 2 to 58. The lower
    // bound of 1 keeps the disc from vanishing at heights of 4 or less.
    const double D = std::max(1.0, H - 2 * p);
    const QRectF disc(W - p - D, (H - D) / 2, D, D);
    QPainterPath circle;
    circle.addEllipse(disc);
    painter.save();
    painter.setClipPath(circle);
    painter.fillRect(disc, Qt::white);
    // A null QImage counts as no picture, so the initials appear instead of an empty disc.
    if (const auto image = model_->image.get(); image && !image->isNull()) {
        // A 100 × 50 picture in a disc of 56 is scaled to 112 × 56 and centred; the clip cuts off
        // the 28 pixels that stick out on either side.
        const QSizeF fill = QSizeF(image->size()).scaled(disc.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(disc.center().x() - fill.width() / 2, disc.center().y() - fill.height() / 2,
                                 fill.width(), fill.height()),
                          *image);
    } else {
        QFont font = painter.font();
        font.setPointSizeF(9);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Text));
        const auto initials = model_->initials.get();
        painter.drawText(disc, Qt::AlignCenter, QString::fromStdString(initials.value_or("#")));
    }
    // Drops the circular clip, which would otherwise cut off the flags near the corners.
    painter.restore();

    // At 90 × 60 a flag is 20 wide, with centres at (40, 10) for do-not-disturb, (80, 10) for chat
    // and (40, 50) for redirection.
    const double S = H / 3;
    auto drawFlag = [&](const std::string& name, QPointF centre, bool round) {
        const QRectF box(centre.x() - S / 2, centre.y() - S / 2, S, S);
        painter.save();
        if (round) {
            QPainterPath clip;
            clip.addEllipse(box);
            painter.setClipPath(clip);
        }
        painter.drawImage(box, flagImage(name));
        painter.restore();
    };
    if (model_->isDndActive.get()) drawFlag("status_icon_dnd", {W - H + S / 2, S / 2}, false);
    // The text from rawValue is part of the image name, as in "status_chat_icon_away", so changing
    // a spelling there also changes which resource is looked up.
    if (const auto chat = model_->chatState.get())
        drawFlag("status_chat_icon_" + rawValue(*chat), {W - S / 2, S / 2}, false);
    if (model_->isRedirectionActive.get()) drawFlag("status_icon_redirect", {W - H + S / 2, H - S / 2}, true);
}

void VessaAvatarView::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so only a left press can begin a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void VessaAvatarView::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging out before release cancels the click. The widget must still exist when the callback
    // returns, because pressed_ is written afterwards.
    if (pressed_ && rect().contains(event->position().toPoint()) && model_->didSelectBlock) model_->didSelectBlock();
    pressed_ = false;
    event->accept();
}

}  // namespace vessaavatar
