#include "app/Shell/SleepSignalRelay.h"

#include <QDBusConnection>

namespace app {

std::shared_ptr<SleepSignalRelay> SleepSignalRelay::make() {
    // The last holder may be the pool thread: the relay goes on its own
    // thread, where the bus may be delivering to it.
    return std::shared_ptr<SleepSignalRelay>(new SleepSignalRelay(), [](SleepSignalRelay* relay) { relay->deleteLater(); });
}

void SleepSignalRelay::join() {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void SleepSignalRelay::prepareForSleep(bool sleeping) { Q_EMIT sleepChanged(sleeping); }

}  // namespace app
