#pragma once
// Carries the desktop's application state onto the life-cycle bus. Qt's
// active state is active; inactive and hidden are inactive, since a
// minimised communicator must keep its chat and SIP connections. A system
// suspend (logind's PrepareForSleep, where a system bus offers it) is the
// background, the resume returns to Qt's current state. Leaving and
// entering active also post the two desktop notifications the main window
// observes. Main thread only.

#include <QObject>

#include "platform/AppState.h"

namespace platform {
class AppLifecycle;
class NotificationCenter;
}

namespace app {

class LifecycleBridge final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDidResignActive = "NSApplicationDidResignActiveNotification";
    static constexpr const char* kDidBecomeActive = "NSApplicationDidBecomeActiveNotification";

    LifecycleBridge(platform::AppLifecycle& lifecycle, platform::NotificationCenter& center, QObject* parent = nullptr);

    static platform::AppState stateFor(Qt::ApplicationState state);
    // Follows the application's state changes and the system bus's sleep
    // signal (when there is a system bus).
    void attach();

    void applyQtState(Qt::ApplicationState state);

public slots:
    void prepareForSleep(bool sleeping);

private:
    platform::AppLifecycle& lifecycle_;
    platform::NotificationCenter& center_;
    Qt::ApplicationState qtState_ = Qt::ApplicationActive;
    bool asleep_ = false;
};

}  // namespace app
