/*
 * Draws a ring of fading spokes that appears to turn while animating and paints nothing when
 * stopped. A start queues a step on the main queue, and each step moves the fade by one spoke and
 * queues the next. A shared counter, raised on start, stop and destruction, makes steps from an
 * earlier run end without effect.
 */
#include "uikit/Spinner.h"

#include <QPainter>
#include <QPointer>

#include <chrono>
#include <cmath>

#include "platform/MainQueue.h"

namespace uikit {

namespace {
constexpr int kSpokes = 12;
}

Spinner::Spinner(Style style, QWidget* parent)
    : QWidget(parent), style_(style), generation_(std::make_shared<std::uint64_t>(0)) {
    resize(sizeHint());
}

Spinner::~Spinner() { ++*generation_; }

QSize Spinner::sizeHint() const { return style_ == Style::large ? QSize(37, 37) : QSize(20, 20); }

void Spinner::startAnimating() {
    // A second start must not queue another chain, or the ring would turn at double speed.
    if (animating_) return;
    animating_ = true;
    ++*generation_;
    scheduleStep();
    update();
}

void Spinner::stopAnimating() {
    animating_ = false;
    ++*generation_;
    update();
}

void Spinner::scheduleStep() {
    QPointer<Spinner> self(this);
    std::weak_ptr<std::uint64_t> generation = generation_;
    const std::uint64_t scheduledIn = *generation_;
    // The division is in integers: 1000 / 12 gives 83 ms, so a full turn takes 996 ms.
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(1000 / kSpokes), [self, generation, scheduledIn] {
        auto current = generation.lock();
        if (!self || !current || *current != scheduledIn) return;
        self->step_ = (self->step_ + 1) % kSpokes;
        self->update();
        self->scheduleStep();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    if (!animating_) return;  // a stopped indicator hides
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double edge = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        QColor color = base;
        // The spoke at step_ is the faintest at 0.15 and the one before it the strongest at about
        // 0.93. Adding kSpokes keeps the remainder from going negative: spoke 2 at step 5 gives 9,
        // an alpha of about 0.79.
        color.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i - step_ + kSpokes) % kSpokes) / double(kSpokes)));
        painter.setPen(QPen(color, edge / 10, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -edge * 0.25), QPointF(0, -edge * 0.45));
        // The painter turns rather than the line, so each spoke is drawn with the same two points.
        painter.rotate(360.0 / kSpokes);
    }
}

}  // namespace uikit
