#pragma once
// The agent-status buttons of the call-centre screen: login, logout, pause,
// rework and resume, always in this order, each a 50-point wide button with
// its 30 × 30 image, its tooltip and accessible description, in the
// bordered look tinted with the theme's defaultTintColor.
//
// - MultiQueueButtonView: five TransitionsButtons acting on all queues.
// - QueueButtonCells: the five buttons of one queue, painted in a list or
//   table cell (no widget per row); clicks come through the cell's
//   delegate.
// A button is enabled when a queue it acts on allows its transition and it
// is not running: from the click until its run (requests, then the
// model's reload or error display) has ended it stays disabled, so a second
// click cannot start a second run. Main thread.

#include <QImage>
#include <QObject>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Service/Transition.h"
#include "app/ViewController/Queue/Model/QueueInfo.h"

class QPainter;

namespace app {

// The buttons' tint: the defaultTintColor of the widget's theme.
QColor transitionTint(const QWidget* widget);
// The image and the tooltip text of a transition's button.
QImage transitionImage(Transition transition);
const std::string& transitionTooltip(Transition transition);

// The runs under way: per queue and transition, or per transition for the
// all-queue buttons (no queue).
class TransitionRuns : public QObject {
    Q_OBJECT
public:
    using Key = std::pair<std::optional<std::int64_t>, Transition>;
    using QObject::QObject;
    bool isRunning(const Key& key) const { return running_.count(key) != 0; }
    // False when it runs already.
    bool start(const Key& key);
    void finish(const Key& key);

Q_SIGNALS:
    void changed();

private:
    std::set<Key> running_;
};

// Draws one button into `rect`: a rounded, lightly tinted frame with the
// image tinted in the middle; grey and faint when disabled. A table draws
// five per row on every frame, so each look is drawn once per size, tint and
// pixel ratio and copied from then on.
void paintTransitionButton(QPainter& painter, const QRect& rect, Transition transition, bool enabled, bool pressed,
                           const QColor& tint);

// The same button drawn afresh, without the copy.
void drawTransitionButton(QPainter& painter, const QRect& rect, Transition transition, bool enabled, bool pressed,
                          const QColor& tint);

class TransitionsButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 50;
    static constexpr int kImageSize = 30;

    TransitionsButton(Transition transition, QWidget* parent = nullptr);
    Transition transition() const { return transition_; }
    void setInfos(std::vector<QueueInfo> infos);
    const std::vector<QueueInfo>& infos() const { return infos_; }
    bool isRunning() const { return running_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void run();
    void updateEnabled();

    Transition transition_;
    std::vector<QueueInfo> infos_;
    bool running_ = false;
};

class MultiQueueButtonView : public QWidget {
    Q_OBJECT
public:
    explicit MultiQueueButtonView(QWidget* parent = nullptr);
    void setInfos(const std::vector<QueueInfo>& infos);
    TransitionsButton* button(Transition transition) const;

private:
    std::array<TransitionsButton*, 5> buttons_{};
};

// The five buttons of one queue inside a cell.
struct QueueButtonCells {
    static constexpr int kSpacing = 6;
    static constexpr int kHeight = 36;
    // Their width and height together.
    static QSize sizeHint();
    // Left-aligned in `cell`, vertically centred, in transition order.
    static std::array<QRect, 5> buttonRects(const QRect& cell);
    static bool isEnabled(const QueueInfo& info, Transition transition, const TransitionRuns& runs);
    static void paint(QPainter& painter, const QRect& cell, const QueueInfo& info, const TransitionRuns& runs,
                      const QColor& tint);
    // The transition whose button is at `point`, if any.
    static std::optional<Transition> hit(const QRect& cell, const QPoint& point);
    // A click on `transition` for `info`: starts its run unless the button
    // is disabled; `changed` of `runs` tells when it starts and ends.
    static bool click(const QueueInfo& info, Transition transition, TransitionRuns& runs);
    // The tooltips of the enabled buttons, one per line (the cell's
    // accessible description).
    static std::string description(const QueueInfo& info, const TransitionRuns& runs);
};

}  // namespace app
