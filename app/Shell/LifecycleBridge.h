#pragma once
// Carries the desktop's application state onto the life-cycle bus. Qt's
// active state is active; inactive and hidden are inactive, since a
// minimised communicator must keep its chat and SIP connections. A system
// suspend (logind's PrepareForSleep, where a system bus offers it) is the
// background, the resume returns to Qt's current state. Leaving and
// entering active also post the two desktop notifications the main window
// observes. Main thread only.
//
// The start is the application's first activation: attach() takes Qt's
// state at the start and, where the window system does not make the new
// window active (no window manager, focus-stealing prevention, a start at
// login in the background), still makes the bus active once a window of
// the start is on screen (exposed), or kStartActivationGrace later where
// none shows, so the start's SIP registration and chat connection wait
// neither for the user's first click nor for a focus that never comes.

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/AppState.h"

namespace platform {
class AppLifecycle;
class NotificationCenter;
}

namespace app {

class SleepSignalRelay;

class LifecycleBridge final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDidResignActive = "NSApplicationDidResignActiveNotification";
    static constexpr const char* kDidBecomeActive = "NSApplicationDidBecomeActiveNotification";

    LifecycleBridge(platform::AppLifecycle& lifecycle, platform::NotificationCenter& center, QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds kStartActivationGrace{2000};

    static platform::AppState stateFor(Qt::ApplicationState state);
    // The start: takes Qt's state at the start (the application's unless
    // given) onto the bus, arms the start's activation on the main queue,
    // then follows the application's state changes and, from the start's
    // activation on, the system bus's sleep signal (when there is a system
    // bus; a suspend before it is not seen). Once per bridge.
    void attach(std::optional<Qt::ApplicationState> atStart = std::nullopt);

    void applyQtState(Qt::ApplicationState state);

protected:
    // Until the start's activation: a window exposed is that activation.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void prepareForSleep(bool sleeping);

private:
    void markEverActive();
    void activateStart();
    void watchSleepSoon();
    void watchSleep();

    platform::AppLifecycle& lifecycle_;
    platform::NotificationCenter& center_;
    Qt::ApplicationState qtState_ = Qt::ApplicationActive;
    bool asleep_ = false;
    bool everActive_ = false;
    // Receives the system bus's sleep signal once the watch has begun.
    std::shared_ptr<SleepSignalRelay> sleepRelay_;
};

}  // namespace app
