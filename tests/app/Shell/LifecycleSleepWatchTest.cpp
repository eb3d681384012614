// The system bus's sleep signal is watched only once the start's window is
// on screen: connecting to the bus waits for its handshake on the main
// thread. A private bus stands in for the system bus; the test's own
// connection owns logind's name and sends its signal. A process of its own,
// since Qt connects to the system bus once per process.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/Shell/LifecycleBridge.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "testsupport/DbusSession.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;

// The bus's clients other than the daemon and `self`.
int otherClients(const QDBusConnection& self) {
    int clients = 0;
    for (const auto& name : self.interface()->registeredServiceNames().value())
        if (name.startsWith(QLatin1Char(':')) && name != self.baseService()) ++clients;
    return clients;
}

bool eventually(uikit::MainQueueDrainer& drainer, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
        drainer.drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

TEST(LifecycleSleepWatch, TheSystemBusIsJoinedAfterTheFirstWindowAndItsSleepSignalStillArrives) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    const auto address = (*bus)->address();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    uikit::OffscreenApp::instance();
    uikit::MainQueueDrainer drainer;
    auto login = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("login1"));
    ASSERT_TRUE(login.isConnected());
    ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));

    platform::NotificationCenter center;
    platform::AppLifecycle lifecycle(center);
    app::LifecycleBridge bridge(lifecycle, center);
    bridge.attach(Qt::ApplicationInactive);
    drainer.drain();
    EXPECT_EQ(otherClients(login), 0) << "the bridge joined the system bus before any window was on screen";

    QWidget window(nullptr, Qt::ToolTip);  // shown without focus, as without a window manager
    window.resize(40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(lifecycle.current(), platform::AppState::active);
    ASSERT_TRUE(eventually(drainer, [&login] { return otherClients(login) == 1; }))
        << "the bridge never joined the system bus";

    const auto sleep = [&login](bool sleeping) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                 QStringLiteral("org.freedesktop.login1.Manager"),
                                                 QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return login.send(signal);
    };
    // The watch's match rule may reach the bus just after the connection.
    ASSERT_TRUE(eventually(drainer, [&] {
        sleep(true);
        return lifecycle.current() == platform::AppState::background;
    })) << "the sleep signal did not arrive";
    ASSERT_TRUE(sleep(false));
    EXPECT_TRUE(eventually(drainer, [&] { return lifecycle.current() != platform::AppState::background; }))
        << "the resume did not arrive";
}

}  // namespace
