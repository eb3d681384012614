/*
 * Holds start-up callbacks until the first window is exposed or a time limit passes, then runs
 * them in order. The expose filter and the timer both end in openGate, and whichever comes second
 * finds the gate open and does nothing. Queued steps and the filter hold the shared state weakly,
 * so destroying the gate drops work still held.
 */
#include "app/Shell/FirstWindowGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <vector>

#include "platform/MainQueue.h"

namespace app {

struct FirstWindowGate::State {
    std::vector<std::function<void()>> held;
    bool opening = false;
    bool open = false;
};

namespace {

void openGate(FirstWindowGate::State& state) {
    if (state.open) return;
    // Set before the loop, so work that calls whenShown again runs at once instead of joining a
    // list that is no longer drained.
    state.open = state.opening = true;
    auto held = std::move(state.held);
    state.held.clear();
    for (auto& work : held) work();
}

void openSoon(const std::weak_ptr<FirstWindowGate::State>& weak) {
    platform::MainQueue::async([weak] {
        if (auto state = weak.lock()) openGate(*state);
    });
}

// Watches the application's events for the first exposed window.
class ExposeWatch final : public QObject {
public:
    ExposeWatch(QCoreApplication* application, std::weak_ptr<FirstWindowGate::State> state)
        : QObject(application), state_(std::move(state)) {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            auto state = state_.lock();
            if (window && window->isExposed() && state && !state->opening) {
                // The expose paints the first frame after this filter: the
                // held work starts from the main queue once that is done.
                state->opening = true;
                openSoon(state_);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<FirstWindowGate::State> state_;
};

}  // namespace

FirstWindowGate::FirstWindowGate(std::chrono::milliseconds longest) : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    platform::MainQueue::asyncAfter(longest, [weak] {
        if (auto state = weak.lock()) openGate(*state);
    });
    if (auto* application = QCoreApplication::instance()) exposeWatch_ = new ExposeWatch(application, weak);
}

// The application owns the watch and may have deleted it first; the QPointer is then null and the
// delete does nothing.
FirstWindowGate::~FirstWindowGate() { delete exposeWatch_.data(); }

void FirstWindowGate::whenShown(std::function<void()> work) {
    if (!work) return;
    if (state_->open) {
        work();
        return;
    }
    state_->held.push_back(std::move(work));
}

bool FirstWindowGate::isOpen() const { return state_->open; }

}  // namespace app
