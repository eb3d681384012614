#include "uikit/OffscreenApp.h"

#include <cstdlib>

#include "platform/MainQueue.h"

namespace uikit {

QApplication& OffscreenApp::instance() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
