#include "app/Shell/LifecycleBridge.h"
#include "app/Shell/SleepSignalRelay.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "app/Views/WidgetLifetime.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

LifecycleBridge::LifecycleBridge(platform::AppLifecycle& lifecycle, platform::NotificationCenter& center, QObject* parent)
    : QObject(parent), lifecycle_(lifecycle), center_(center) {}

platform::AppState LifecycleBridge::stateFor(Qt::ApplicationState state) {
    return state == Qt::ApplicationActive ? platform::AppState::active : platform::AppState::inactive;
}

void LifecycleBridge::attach(std::optional<Qt::ApplicationState> atStart) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The bus starts active, Qt inactive until a window is: take Qt's state
    // now, so the first activation is a change that reaches the bus (and
    // with it the start's SIP registration).
    qtState_ = atStart ? *atStart : application ? application->applicationState() : Qt::ApplicationInactive;
    everActive_ = qtState_ == Qt::ApplicationActive;
    if (!asleep_) lifecycle_.set(stateFor(qtState_));
    if (!everActive_) {
        if (application) application->installEventFilter(this);
        platform::MainQueue::asyncAfter(
            kStartActivationGrace, whileWidgetLives(this, [](LifecycleBridge& bridge) { bridge.activateStart(); }));
    }
    if (application) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applyQtState(state); });
    }
    if (everActive_) watchSleepSoon();
}

void LifecycleBridge::markEverActive() {
    if (everActive_) return;
    everActive_ = true;
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    watchSleepSoon();
}

// The watch starts once the start's activation has come (so after the
// first window's first frame), on a later turn of the main queue, where the
// relay is made; the bus is joined on a pool thread.
void LifecycleBridge::watchSleepSoon() {
    platform::MainQueue::async(whileWidgetLives(this, [](LifecycleBridge& bridge) { bridge.watchSleep(); }));
}

void LifecycleBridge::watchSleep() {
    if (sleepRelay_) return;
    sleepRelay_ = SleepSignalRelay::make();
    connect(sleepRelay_.get(), &SleepSignalRelay::sleepChanged, this, &LifecycleBridge::prepareForSleep);
    platform::GlobalQueue::async([relay = sleepRelay_] { relay->join(); });
}

void LifecycleBridge::activateStart() {
    if (everActive_ || asleep_) return;
    markEverActive();
    lifecycle_.set(platform::AppState::active);
}

bool LifecycleBridge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && !everActive_) {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed()) activateStart();
    }
    return QObject::eventFilter(watched, event);
}

void LifecycleBridge::applyQtState(Qt::ApplicationState state) {
    const bool wasActive = qtState_ == Qt::ApplicationActive;
    qtState_ = state;
    if (state == Qt::ApplicationActive) markEverActive();
    if (asleep_) return;
    lifecycle_.set(stateFor(state));
    const bool active = state == Qt::ApplicationActive;
    if (wasActive && !active) center_.post(kDidResignActive);
    if (!wasActive && active) center_.post(kDidBecomeActive);
}

void LifecycleBridge::prepareForSleep(bool sleeping) {
    asleep_ = sleeping;
    lifecycle_.set(sleeping ? platform::AppState::background : stateFor(qtState_));
}

}  // namespace app
