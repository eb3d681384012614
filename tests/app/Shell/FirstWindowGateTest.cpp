// Start-up work held until the first window is on screen: released after
// the window's expose (not before, not inside it), in order, once; without
// a window only until the longest wait; nothing after the gate is gone.

#include "app/Shell/FirstWindowGate.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/TestMainQueue.h"

namespace {

using namespace std::chrono_literals;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "first_window_gate_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

struct GateFixture : testing::Test {
    GateFixture() { ensureApplication(); }
    testsupport::TestMainQueue queue;  // the gate's hops and its longest wait, on a fake clock
    std::vector<std::string> ran;
    std::function<void()> record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
    // Shows a window and lets Qt deliver its expose (the gate's filter sees it).
    std::unique_ptr<QWindow> showWindow() {
        auto window = std::make_unique<QWindow>();
        window->resize(64, 64);
        window->show();
        QDeadlineTimer deadline(5000);
        while (!window->isExposed() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return window;
    }
};

TEST_F(GateFixture, HeldWorkRunsInOrderAfterTheFirstExposeAndLaterWorkAtOnce) {
    app::FirstWindowGate gate;
    gate.whenShown(record("sip"));
    gate.whenShown(record("version"));
    queue.loop()->runPending();
    EXPECT_TRUE(ran.empty());
    auto window = showWindow();
    ASSERT_TRUE(window->isExposed());
    // Not from inside the expose: from the main queue once it is handled.
    EXPECT_TRUE(ran.empty());
    queue.loop()->runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"sip", "version"}));
    EXPECT_TRUE(gate.isOpen());
    gate.whenShown(record("late"));
    EXPECT_EQ(ran.back(), "late");
    // A second window, and the longest wait running out, run nothing again.
    auto second = showWindow();
    queue.loop()->advance(app::FirstWindowGate::kLongestWait);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(GateFixture, WithoutAWindowTheWorkWaitsOnlyForTheLongestWait) {
    app::FirstWindowGate gate(300ms);
    gate.whenShown(record("sip"));
    queue.loop()->advance(299ms);
    EXPECT_TRUE(ran.empty());
    queue.loop()->advance(1ms);
    EXPECT_EQ(ran, std::vector<std::string>{"sip"});
}

TEST_F(GateFixture, AGateGoneBeforeItOpensRunsNothing) {
    {
        app::FirstWindowGate gate(300ms);
        gate.whenShown(record("sip"));
        auto window = showWindow();
    }
    queue.loop()->advance(1s);
    EXPECT_TRUE(ran.empty());
}

}  // namespace
