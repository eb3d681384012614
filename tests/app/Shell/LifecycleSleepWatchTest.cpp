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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/Shell/LifecycleBridge.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "testsupport/OwnProcessTest.h"
#include "testsupport/DbusSession.h"
#include "testsupport/SilentUnixListener.h"
#include "testsupport/TempDir.h"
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

// The start's bridge, attached as at start, and the start's window.
struct StartedBridge {
    platform::NotificationCenter center;
    platform::AppLifecycle lifecycle{center};
    app::LifecycleBridge bridge{lifecycle, center};
    QWidget window{nullptr, Qt::ToolTip};  // shown without focus, as without a window manager

    StartedBridge() { bridge.attach(Qt::ApplicationInactive); }
    // Shows the window, which is the start's activation.
    bool show() {
        window.resize(40, 20);
        window.show();
        return QTest::qWaitForWindowExposed(&window) && lifecycle.current() == platform::AppState::active;
    }
};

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

    StartedBridge start;
    auto& lifecycle = start.lifecycle;
    drainer.drain();
    EXPECT_EQ(otherClients(login), 0) << "the bridge joined the system bus before any window was on screen";
    ASSERT_TRUE(start.show());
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

constexpr const char* kSilentBusFolderEnv = "CALVORIA_SILENT_SYSTEM_BUS_FOLDER";

// One start on a system bus that takes the connection and never answers, in
// a process of its own: the main thread keeps turning once the window is up,
// while the join waits for the bus elsewhere.
TEST(SilentSystemBusHelper, DISABLED_Start) {
    const char* folder = std::getenv(kSilentBusFolderEnv);
    if (folder == nullptr) GTEST_SKIP() << "only run as a helper";
    auto bus = testsupport::SilentUnixListener::open(std::filesystem::path(folder) / "system-bus");
    ASSERT_TRUE(bus);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->busAddress().c_str(), 1);
    uikit::OffscreenApp::instance();
    uikit::MainQueueDrainer drainer;
    StartedBridge start;
    ASSERT_TRUE(start.show());

    auto longest = std::chrono::steady_clock::duration::zero();
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        const auto turn = std::chrono::steady_clock::now();
        drainer.drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longest = std::max(longest, std::chrono::steady_clock::now() - turn);
        std::this_thread::sleep_for(5ms);
    }
    // Counting ends the waiting handshake, and with it the join.
    EXPECT_GE(bus->connections(), 1) << "the system bus was never joined";
    EXPECT_LT(longest, 500ms) << "the main thread waited for the system bus";
    std::printf("longest turn %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
}

TEST(LifecycleSleepWatch, ASystemBusThatNeverAnswersHoldsNoTurnOfTheMainThread) {
    auto folder = testsupport::TempDir::create("silent-system-bus");
    ASSERT_TRUE(folder);
    auto ran = testsupport::runTestInItsOwnProcess(
        "SilentSystemBusHelper.DISABLED_Start",
        {{kSilentBusFolderEnv, folder->path().string()}, {"QT_QPA_PLATFORM", "offscreen"}}, std::chrono::seconds(40));
    ASSERT_TRUE(ran) << ran.error();
}

}  // namespace
