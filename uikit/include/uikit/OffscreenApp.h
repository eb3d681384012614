#pragma once
// Test support for widget tests: one QApplication on the offscreen
// platform for the process, and a manual main queue on a fake clock that a
// test drains or advances.

#include <QApplication>

#include <memory>

#include "platform/ManualRunLoop.h"

namespace uikit {

class OffscreenApp {
public:
    // Creates the application on first use (forcing the offscreen platform).
    static QApplication& instance();
};

// Installs a fresh manual main queue; drain() runs what is due.
class MainQueueDrainer {
public:
    MainQueueDrainer();
    ~MainQueueDrainer();
    platform::ManualRunLoop& loop() { return *loop_; }
    void drain();
    // Moves the fake clock on and runs the work that became due.
    void advance(std::chrono::milliseconds by);

private:
    std::shared_ptr<platform::ManualRunLoop> loop_;
};

}  // namespace uikit
