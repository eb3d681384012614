#include "uikit/OffscreenApp.h"

#include <QtGlobal>

#include <cstdlib>

#include "platform/MainQueue.h"

namespace uikit {

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform has no window manager and says so for every shown
// window; hundreds of such lines bury a failing test's own lines in a
// test's output.
void dropOffscreenPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support "))) return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

QApplication& OffscreenApp::instance() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        previousHandler = qInstallMessageHandler(dropOffscreenPlatformNotes);
        static int argc = 1;
        static char name[] = "offscreen";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

MainQueueDrainer::MainQueueDrainer() : loop_(std::make_shared<platform::ManualRunLoop>()) {
    platform::MainQueue::install(loop_);
}

MainQueueDrainer::~MainQueueDrainer() { platform::MainQueue::uninstall(); }

void MainQueueDrainer::drain() { loop_->runPending(); }

void MainQueueDrainer::advance(std::chrono::milliseconds by) {
    loop_->advance(by);
    loop_->runPending();
}

}  // namespace uikit
