/*
 * Binds a bubble item to the cell's widgets and turns mouse events on the bubble into delegate
 * calls. update() is the centre: it drops the old subscriptions, subscribes to the new item, then
 * draws its bubble and avatar; the constructor and prepareForReuse() pass through it with no item.
 * Later values arrive in subscription callbacks and are posted to the main queue before they touch
 * a widget. Alignment becomes two horizontal offsets, which layoutCell() turns into geometry.
 * Clicks take their own path, from eventFilter() through a shared counter to the tap handlers.
 */
#include "app/Views/BubbleCollectionViewCell/BubbleCollectionViewCell.h"

#include <QApplication>
#include <QMouseEvent>

#include <optional>

#include "QVLogging/LoggerProvider.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/DefaultAvatarView.h"
#include "platform/MainQueue.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

qvlogging::Logger& cellLog() { return *qvlogging::LoggerProvider::shared(); }

// The avatar is centred on the bubble's inner edge, so only half its width reaches into this
// strip. With an avatar 40 wide and a margin of 6, the strip is 46, of which 20 are covered and 26
// stay empty.
double cellAvatarStrip() {
    return framework::AvatarConstants::defaultSize().width + framework::BubbleCollectionViewCellAppearance::bubbleToAvatarMargin;
}

}  // namespace

QString BubbleCollectionViewCell::reuseIdentifier(const BubbleContentType& contentType, framework::AvatarStyle style) {
    const auto raw = framework::rawValue(style);
    return contentType.reusePrefix + QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

BubbleCollectionViewCell::BubbleCollectionViewCell(const BubbleContentType& contentType, QWidget* parent)
    : uikit::CollectionViewCell(parent),
      wrapper_(new BubbleCellWrapperView(contentType, this)),
      badge_(new BadgeView(this)),
      avatar_(framework::DefaultAvatarView::with(framework::SharedDefaults::shared().showChatSateInAvatar.wrappedValue())) {
    setAutoFillBackground(true);
    avatar_->widget()->setParent(this);
    // The avatar's widget became a child after the badge and would otherwise cover it.
    badge_->raise();
    wrapper_->installEventFilter(this);
    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](BubbleCollectionViewCell& cell, const framework::ThemeRef& theme) {
            // Without a theme the cell keeps the palette it has.
            if (!theme) return;
            QPalette palette = cell.palette();
            palette.setColor(QPalette::Window, uikit::toQColor(theme->defaultBackgroundColor()));
            cell.setPalette(palette);
        })));
    // The call is virtual, but during construction this class's own version runs, so a subclass's
    // override does not see this first clear.
    update(nullptr, nullptr, nullptr);
}

// Cancels while the other members still exist: disposables_ is declared before avatar_ and
// bubbleItem_, so left to itself it would be destroyed after them.
BubbleCollectionViewCell::~BubbleCollectionViewCell() { disposables_.clear(); }

void BubbleCollectionViewCell::applyBadgeCount(int64_t count) {
    // The count is clamped because a plain cast would wrap: 4294967297 would become 1. The choices
    // below use the full 64-bit count.
    badge_->setCount(static_cast<int>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX)));
    if (count < 1) {
        badge_->hide();
    } else {
        badge_->setText(count < 1000 ? QString::number(count) : QStringLiteral("999+"));
        badge_->show();
    }
    layoutCell();
}

void BubbleCollectionViewCell::update(std::shared_ptr<framework::BubbleItem> bubbleItem,
                                      BubbleCollectionCellDelegate* delegate, QObject* delegateObject) {
    disposables_.clear();
    delegate_ = delegate;
    delegateObject_ = delegateObject;
    bubbleItem_ = std::move(bubbleItem);
    if (!bubbleItem_) {
        badge_->setCount(0);
        badge_->hide();
        updateAlignmentConstraints();
        wrapper_->update(nullptr);
        avatar_->setDataSource(nullptr);
        avatar_->widget()->hide();
        return;
    }
    auto badgeCount = bubbleItem_->badgeCount();
    // The subject hands its current value over at once, on this thread and
    // before any later one: shown here, not posted, or every row scrolled
    // into view would queue a task that lays its cell out again.
    auto current = std::make_shared<std::optional<int64_t>>();
    auto showCount = whileWidgetLives(this, [](BubbleCollectionViewCell& cell, int64_t value) { cell.applyBadgeCount(value); });
    // The callback outlives this call, so the first value goes through a shared holder, not a
    // local captured by reference. An empty holder marks the value delivered during subscription;
    // later ones take the queue.
    disposables_.push_back(badgeCount.subscribe([showCount, current](const int64_t& value) {
        if (!current->has_value()) {
            *current = value;
            return;
        }
        platform::MainQueue::async([showCount, value]() mutable {
            cellLog().verbose("Will Update Badge Count in ButbbleItem");
            showCount(value);
        });
    }));
    // A finished subject hands nothing over, now or later.
    const int64_t shown = current->has_value() ? **current : badgeCount.value();
    applyBadgeCount(shown);
    cellLog().verbose("Bubble badge count " + std::to_string(shown));
    updateAlignmentConstraints();
    // Observed before it is read: the message changes on other threads (a
    // refusal from the server right after it went as sent), and a change
    // between the read and the subscription would be lost, leaving the
    // bubble showing the older state.
    if (auto change = bubbleItem_->didChangePublisher()) {
        cellLog().info("Observe Bubble Change");
        // Held weakly, so that neither the subscription nor a queued redraw keeps the item alive.
        std::weak_ptr<framework::BubbleItem> weakItem = bubbleItem_;
        auto first = std::make_shared<bool>(true);
        auto redraw = whileWidgetLives(this, [weakItem](BubbleCollectionViewCell& cell) {
            auto item = weakItem.lock();
            // A redraw already queued when the cell moves on to another item still runs; this
            // comparison drops it.
            if (!item || !cell.bubbleItem_ || !item->isEqual(*cell.bubbleItem_)) return;
            cell.wrapper_->update(item);
        });
        disposables_.push_back(change->subscribe([redraw, first](const std::monostate&) {
            // The value delivered at subscription needs no redraw, as the bubble is drawn further
            // down in the same call.
            if (*first) {  // the current value, at subscription
                *first = false;
                return;
            }
            platform::MainQueue::async([redraw]() mutable {
                cellLog().info("Handle Bubble Change");
                redraw();
            });
        }));
    }
    wrapper_->update(bubbleItem_);
    if (auto source = bubbleItem_->avatarDataSource()) {
        avatar_->setDataSource(source);
        avatar_->widget()->show();
    } else {
        avatar_->setDataSource(nullptr);
        avatar_->widget()->hide();
    }
    layoutCell();
}

// The right offset is negative because layoutCell() adds it to the width. In a cell 320 wide with
// a strip of 46, a left-aligned bubble gets 0 and -46 and spans 0 to 274; a right-aligned one gets
// 46 and 0 and spans 46 to 320.
void BubbleCollectionViewCell::updateAlignmentConstraints() {
    if (!bubbleItem_) return;
    const double a = cellAvatarStrip();
    if (framework::orientation(bubbleItem_->alignment()) == framework::BubbleItemAlignmentCase::left) {
        leftConstant_ = 0;
        rightConstant_ = -a;
    } else {
        leftConstant_ = a;
        rightConstant_ = 0;
    }
    layoutCell();
}

void BubbleCollectionViewCell::prepareForReuse() {
    disposables_.clear();
    badge_->setCount(0);
    badge_->hide();
    bubbleItem_.reset();
    // Makes a single click still waiting for its interval lapse; otherwise it would be reported
    // with whatever item the cell shows by then.
    ++*tapGeneration_;
    update(nullptr, nullptr, nullptr);
}

void BubbleCollectionViewCell::resizeEvent(QResizeEvent* event) {
    uikit::CollectionViewCell::resizeEvent(event);
    layoutCell();
}

void BubbleCollectionViewCell::layoutCell() {
    wrapper_->setGeometry(QRectF(leftConstant_, 0, width() - leftConstant_ + rightConstant_, height()).toRect());
    if (!bubbleItem_) return;
    const double p = BubbleCellWrapperView::padding();
    const bool left = framework::orientation(bubbleItem_->alignment()) == framework::BubbleItemAlignmentCase::left;
    // The bubble's inner edge in cell coordinates. The wrapper's width alone is enough for a
    // left-aligned item because its left offset is 0.
    const double x = left ? wrapper_->width() : leftConstant_;
    const auto size = framework::AvatarConstants::defaultSize();
    avatar_->widget()->setGeometry(QRectF(x - size.width / 2, p, size.width, size.height).toRect());
    // The badge sits 10 right of the avatar's left side and 5 below its bottom. With x at 274, p
    // at 8 and an avatar of 40 by 40, the avatar starts at (254, 8) and the badge at (264, 53).
    badge_->move(QPointF(x - size.width / 2 + 10, p + size.height + 5).toPoint());
    // A raise costs a repaint of the cell even when the order stays, and a
    // cell lays out several times per update: only when something came
    // between (the wrapper under the avatar under the badge).
    const auto& stacked = children();
    const auto count = stacked.size();
    // Qt keeps child widgets in stacking order with the topmost last, and raise() moves a widget
    // to the end of that list.
    if (count >= 2 && stacked[count - 1] == badge_ && stacked[count - 2] == avatar_->widget()) return;
    avatar_->widget()->raise();
    badge_->raise();
}

void BubbleCollectionViewCell::onSingleTap() {
    cellLog().info(".");
    // delegate_ is a plain pointer; delegateObject_ turns null when its object is destroyed and so
    // guards it. A delegate passed without an object gets no taps.
    if (bubbleItem_ && delegate_ && delegateObject_) delegate_->didSingleTap(this, bubbleItem_);
}

void BubbleCollectionViewCell::onDoubleTap() {
    cellLog().info(".");
    if (bubbleItem_ && delegate_ && delegateObject_) delegate_->didDoubleTap(this, bubbleItem_);
}

// Qt sends a double click as press, release, double click, release. The first release starts the
// wait for a single click, the double-click event cancels it and reports at once, and the last
// release is swallowed. Returning true keeps left-button events from the wrapper; other buttons
// pass through.
bool BubbleCollectionViewCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched != wrapper_) return uikit::CollectionViewCell::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            swallowRelease_ = false;  // a new click: an earlier double click is over
            return true;              // the release decides
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            if (swallowRelease_) {
                swallowRelease_ = false;
                return true;
            }
            // Releasing outside the bubble abandons the click.
            if (!wrapper_->rect().contains(mouse->position().toPoint())) return true;
            // A single click counts once no second click came in time.
            const std::uint64_t generation = ++*tapGeneration_;
            std::weak_ptr<std::uint64_t> current = tapGeneration_;
            platform::MainQueue::asyncAfter(
                std::chrono::milliseconds(QApplication::doubleClickInterval()),
                whileWidgetLives(this, [current, generation](BubbleCollectionViewCell& cell) {
                    auto live = current.lock();
                    if (live && *live == generation) cell.onSingleTap();
                }));
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            ++*tapGeneration_;
            // The release that ends the double click would otherwise count as a new single click.
            swallowRelease_ = true;
            onDoubleTap();
            return true;
        }
        default: return uikit::CollectionViewCell::eventFilter(watched, event);
    }
}

}  // namespace app
