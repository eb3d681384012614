#pragma once
// A test's own main queue: a fresh hand-pumped loop on a fake clock,
// installed as the program's main queue for as long as the helper lives, so
// that the test runs the program's main-thread work itself, in order and on
// its own time. Declare it before the objects that post to the main queue:
// they then go first, and what they still post on the way out lands in this
// loop, never in the next test's.
//
// A test whose peers answer while it waits (a chat server, a SIP proxy, a
// second process) hands it a loop that runs by itself instead: a thread
// loop, or the Qt event loop of a screen test. `loop()` is then empty; the
// installed loop is `installed()`.
//
// Header only: the support library itself stays free of the program's code;
// a test that uses it links the platform library already.

#include <memory>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace testsupport {

class TestMainQueue {
public:
    TestMainQueue() : TestMainQueue(std::make_shared<platform::ManualRunLoop>()) {}
    explicit TestMainQueue(std::shared_ptr<platform::ManualRunLoop> loop)
        : loop_(std::move(loop)), installed_(loop_) {
        platform::MainQueue::install(installed_);
    }
    // A loop that runs its work by itself.
    explicit TestMainQueue(std::shared_ptr<platform::MainLoop> running) : installed_(std::move(running)) {
        platform::MainQueue::install(installed_);
    }
    // Takes the loop away only while it is still the installed one: a loop
    // the test installed after it (a program layer's own) stays.
    ~TestMainQueue() {
        if (platform::MainQueue::loop() == installed_) platform::MainQueue::uninstall();
    }
    TestMainQueue(const TestMainQueue&) = delete;
    TestMainQueue& operator=(const TestMainQueue&) = delete;

    // The hand-pumped loop; empty for a loop that runs by itself.
    const std::shared_ptr<platform::ManualRunLoop>& loop() const { return loop_; }
    const std::shared_ptr<platform::MainLoop>& installed() const { return installed_; }

private:
    std::shared_ptr<platform::ManualRunLoop> loop_;
    std::shared_ptr<platform::MainLoop> installed_;
};

}  // namespace testsupport
