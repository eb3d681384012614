/*
 * Draws the agent-status buttons and starts their runs, both for the all-queue widgets and for the
 * buttons painted into a queue's cell. Both kinds paint through paintTransitionButton(), which
 * blits a cached picture when it can and otherwise draws directly. TransitionsButton tracks its
 * own run in running_, while cells keep no state and share a TransitionRuns keyed by queue id and
 * transition. In either case the run is recorded before the request starts and cleared by its
 * completion, and the enabled state is derived from that record and from what the queues allow.
 */
#include "app/ViewController/Queue/View/TransitionButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <map>

#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "app/ViewController/Queue/Model/TransitionActions.h"
#include "framework/L10n/L10n.h"
#include "framework/Views/Asset.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

const framework::ImageAsset& assetOf(Transition transition) {
    namespace A = framework::Asset;
    // There is no default label, so a compiler that checks enum switches can report an unhandled
    // transition; the return after the switch serves values outside the enum.
    switch (transition) {
        case Transition::login: return A::vlLogin44h;
        case Transition::logout: return A::vlLogout44h;
        case Transition::pause: return A::vlPause44h;
        case Transition::rework: return A::vlSliderknob44h;
        case Transition::resume: return A::vlPlay44h;
    }
    return A::vlLogin44h;
}

}  // namespace

// Falls back to dark blue when the widget's environment has no theme.
QColor transitionTint(const QWidget* widget) {
    auto theme = framework::environmentTheme(widget);
    return theme ? uikit::toQColor(theme->defaultTintColor()) : QColor(Qt::darkBlue);
}

QImage transitionImage(Transition transition) { return assetOf(transition).image(); }

const std::string& transitionTooltip(Transition transition) {
    using framework::L10n;
    switch (transition) {
        case Transition::login: return L10n::callCenterTooltipQueueLogin();
        case Transition::logout: return L10n::callCenterTooltipQueueLogout();
        case Transition::pause: return L10n::callCenterTooltipQueuePause();
        case Transition::rework: return L10n::callCenterTooltipQueueReworking();
        case Transition::resume: return L10n::callCenterTooltipQueueUnpause();
    }
    return L10n::unknown();
}

// The set insertion is both the test and the claim: a key already present returns false and emits
// nothing, so `changed` marks real transitions only.
bool TransitionRuns::start(const Key& key) {
    if (!running_.insert(key).second) return false;
    Q_EMIT changed();
    return true;
}

// Finishing a key that is not running is harmless and silent, since nothing is erased.
void TransitionRuns::finish(const Key& key) {
    if (running_.erase(key) != 0) Q_EMIT changed();
}

namespace {

// The image keeps its size in a low row and then reaches past the frame.
QRect transitionImageRect(const QRect& rect) {
    const int side = TransitionsButton::kImageSize;
    // QRect::center() rounds down for even sizes, hence the + 1. In a 50 × 36 button at the origin
    // the centre is (24, 17), so the image starts at (10, 3) and leaves 10 points left and right,
    // 3 above and below. At height 20 it starts at y = -5 and overhangs by 5 on both sides.
    return QRect(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side, side);
}

}  // namespace

void drawTransitionButton(QPainter& painter, const QRect& rect, Transition transition, bool enabled, bool pressed,
                          const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = enabled ? tint : QColor(128, 128, 128);
    QColor fill = colour;
    // Pressed takes precedence over the enabled state when the alpha is chosen.
    fill.setAlphaF(pressed ? 0.3 : (enabled ? 0.15 : 0.08));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(frame, fill);
    const QRect imageRect = transitionImageRect(rect);
    QImage image = transitionImage(transition);
    // Without an image just the frame is drawn. The opacity is set after the frame is filled, so
    // it fades the image alone, and restore() undoes it for the caller.
    if (!image.isNull()) {
        image = framework::maskWithColor(image, colour);
        painter.setOpacity(enabled ? 1.0 : 0.45);
        painter.drawImage(imageRect, image);
    }
    painter.restore();
}

namespace {

// The cache key. Whatever changes the drawing has to be a field here, or a stale picture would be
// reused; the defaulted comparison then gives std::map its order. The tint is a QRgb because
// QColor has no ordering.
struct ButtonLook {
    int width;
    int height;
    Transition transition;
    bool enabled;
    bool pressed;
    QRgb tint;
    qreal pixelRatio;
    auto operator<=>(const ButtonLook&) const = default;
};

// A button drawn at the origin, and where its drawing starts from there.
struct ButtonCopy {
    QImage image;
    QPoint offset;
};

// A handful of looks are in use at a time (five buttons, two states, one
// tint); a theme change adds a few, so the copies are dropped past a bound.
// Drawn on the main thread only, as every widget is.
constexpr std::size_t kMostLooks = 64;

// The reference points into the static map and holds until a later call clears it, so use it
// before asking for another look.
const ButtonCopy& buttonCopy(const ButtonLook& look) {
    static std::map<ButtonLook, ButtonCopy> drawn;
    if (auto found = drawn.find(look); found != drawn.end()) return found->second;
    // Clearing comes before the new entry is added, so the map never exceeds kMostLooks and the
    // entry returned is not itself dropped.
    if (drawn.size() >= kMostLooks) drawn.clear();
    const QRect button(0, 0, look.width, look.height);
    const QRect bounds = button.united(transitionImageRect(button));
    // The image is sized in device pixels: a 50 × 36 button at ratio 2 needs 100 × 72. Setting the
    // ratio on the image lets the painter below keep using logical coordinates.
    ButtonCopy copy{QImage((QSizeF(bounds.size()) * look.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied),
                    bounds.topLeft()};
    copy.image.setDevicePixelRatio(look.pixelRatio);
    copy.image.fill(Qt::transparent);
    QPainter painter(&copy.image);
    // Moves an overhanging image into the picture: for a 50 × 20 button the bounds start at (0,
    // -5), so everything shifts down by 5. The stored offset takes that back when the copy is
    // drawn.
    painter.translate(-bounds.topLeft());
    drawTransitionButton(painter, button, look.transition, look.enabled, look.pressed, QColor::fromRgba(look.tint));
    // The painter must release the image before it is moved into the map.
    painter.end();
    return drawn.emplace(look, std::move(copy)).first->second;
}

}  // namespace

void paintTransitionButton(QPainter& painter, const QRect& rect, Transition transition, bool enabled, bool pressed,
                           const QColor& tint) {
    // A copy is exact only where the painter moves by whole pixels and
    // draws opaque.
    const QTransform& transform = painter.deviceTransform();
    const bool wholePixels = transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx()) &&
                             transform.dy() == std::floor(transform.dy());
    // Scaled, rotated, fractionally shifted or translucent painting is drawn afresh, as is an
    // empty rect, for which no picture needs storing.
    if (!wholePixels || painter.opacity() != 1.0 || rect.isEmpty() || !painter.device()) {
        drawTransitionButton(painter, rect, transition, enabled, pressed, tint);
        return;
    }
    const ButtonLook look{rect.width(), rect.height(), transition, enabled, pressed, tint.rgba(),
                          painter.device()->devicePixelRatio()};
    const auto& copy = buttonCopy(look);
    painter.drawImage(rect.topLeft() + copy.offset, copy.image);
}

// --- the all-queue buttons ------------------------------------------------------

TransitionsButton::TransitionsButton(Transition transition, QWidget* parent)
    : QToolButton(parent), transition_(transition) {
    setObjectName(QStringLiteral("transition_%1").arg(static_cast<int>(transition)));
    setFixedWidth(kWidth);
    setMinimumHeight(QueueButtonCells::kHeight);
    setIconSize(QSize(kImageSize, kImageSize));
    const auto tooltip = QString::fromStdString(transitionTooltip(transition));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAccessibleDescription(tooltip);
    connect(this, &QToolButton::clicked, this, [this] { run(); });
    updateEnabled();
}

// New queues arriving during a run do not enable the button again, because updateEnabled() also
// looks at running_.
void TransitionsButton::setInfos(std::vector<QueueInfo> infos) {
    infos_ = std::move(infos);
    updateEnabled();
}

void TransitionsButton::updateEnabled() { setEnabled(!running_ && anyAllows(infos_, transition_)); }

void TransitionsButton::run() {
    if (running_ || !anyAllows(infos_, transition_)) return;
    // Set before the run starts, so a completion that arrives at once still has the last word. The
    // callback receives the button as an argument instead of capturing `this`, as the run may
    // outlast the widget.
    running_ = true;
    updateEnabled();
    runTransitions(infos_, transition_, whileWidgetLives(this, [](TransitionsButton& button) {
        button.running_ = false;
        button.updateEnabled();
    }));
}

void TransitionsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTransitionButton(painter, rect(), transition_, isEnabled(), isDown(), transitionTint(this));
}

bool TransitionsButton::event(QEvent* event) {
    // The tint is read at paint time and not stored, so a repaint is enough to pick up a new
    // theme.
    if (event->type() == ThemeObserved::themeChangeEvent()) update();
    return QToolButton::event(event);
}

MultiQueueButtonView::MultiQueueButtonView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MultiQueueButtonView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(QueueButtonCells::kSpacing);
    for (std::size_t i = 0; i < kAllTransitions.size(); ++i) {
        buttons_[i] = new TransitionsButton(kAllTransitions[i], this);
        layout->addWidget(buttons_[i]);
    }
    layout->addStretch(1);
}

void MultiQueueButtonView::setInfos(const std::vector<QueueInfo>& infos) {
    for (auto* button : buttons_) button->setInfos(infos);
}

TransitionsButton* MultiQueueButtonView::button(Transition transition) const {
    // Indexes by enum value while the constructor fills by position, so kAllTransitions must list
    // the transitions in the order of their values, starting at 0.
    return buttons_[static_cast<std::size_t>(transition)];
}

// --- the buttons of one queue in a cell -------------------------------------------

QSize QueueButtonCells::sizeHint() {
    // Five widths and four gaps: 5 * 50 + 4 * 6 = 274 points.
    return QSize(5 * TransitionsButton::kWidth + 4 * kSpacing, kHeight);
}

std::array<QRect, 5> QueueButtonCells::buttonRects(const QRect& cell) {
    std::array<QRect, 5> rects;
    // A cell 44 high gets 36-point buttons starting 4 below its top; a cell 20 high gets 20-point
    // buttons that fill it. The left edges lie 56 apart: 0, 56, 112, 168 and 224.
    const int height = std::min(kHeight, cell.height());
    const int top = cell.top() + (cell.height() - height) / 2;
    for (int i = 0; i < 5; ++i)
        rects[static_cast<std::size_t>(i)] =
            QRect(cell.left() + i * (TransitionsButton::kWidth + kSpacing), top, TransitionsButton::kWidth, height);
    return rects;
}

bool QueueButtonCells::isEnabled(const QueueInfo& info, Transition transition, const TransitionRuns& runs) {
    // Running is looked up per queue and transition, so one run does not disable the queue's other
    // buttons.
    return allows(info.status, transition) && !runs.isRunning({info.id, transition});
}

void QueueButtonCells::paint(QPainter& painter, const QRect& cell, const QueueInfo& info, const TransitionRuns& runs,
                             const QColor& tint) {
    const auto rects = buttonRects(cell);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto transition = kAllTransitions[i];
        paintTransitionButton(painter, rects[i], transition, isEnabled(info, transition, runs), false, tint);
    }
}

// Points in the 6-point gaps hit nothing. Disabled buttons are reported too; click() turns those
// down.
std::optional<Transition> QueueButtonCells::hit(const QRect& cell, const QPoint& point) {
    const auto rects = buttonRects(cell);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return kAllTransitions[i];
    return std::nullopt;
}

bool QueueButtonCells::click(const QueueInfo& info, Transition transition, TransitionRuns& runs) {
    if (!allows(info.status, transition)) return false;
    const TransitionRuns::Key key{info.id, transition};
    // Claimed before the request is sent, so that the completion finds the key to remove even if
    // it is called at once. The QPointer turns null if the TransitionRuns is destroyed first, and
    // the completion then does nothing.
    if (!runs.start(key)) return false;
    QPointer<TransitionRuns> watched(&runs);
    runTransition(info, transition, [watched, key] {
        if (watched) watched->finish(key);
    });
    return true;
}

// Empty when no button is enabled.
std::string QueueButtonCells::description(const QueueInfo& info, const TransitionRuns& runs) {
    std::string text;
    for (auto transition : kAllTransitions) {
        if (!isEnabled(info, transition, runs)) continue;
        if (!text.empty()) text += "\n";
        text += transitionTooltip(transition);
    }
    return text;
}

}  // namespace app
