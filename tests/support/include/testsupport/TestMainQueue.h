#pragma once
// A test's own main queue: a fresh hand-pumped loop on a fake clock,
// installed as the program's main queue for as long as the helper lives, so
// that the test runs the program's main-thread work itself, in order and on
// its own time. Declare it before the objects that post to the main queue:
// they then go first, and what they still post on the way out lands in this
// loop, never in the next test's.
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
    explicit TestMainQueue(std::shared_ptr<platform::ManualRunLoop> loop) : loop_(std::move(loop)) {
        platform::MainQueue::install(loop_);
    }
    // Takes the loop away only while it is still the installed one: a loop
    // the test installed after it (a program layer's own) stays.
    ~TestMainQueue() {
        if (platform::MainQueue::loop() == loop_) platform::MainQueue::uninstall();
    }
    TestMainQueue(const TestMainQueue&) = delete;
    TestMainQueue& operator=(const TestMainQueue&) = delete;

    const std::shared_ptr<platform::ManualRunLoop>& loop() const { return loop_; }

private:
    std::shared_ptr<platform::ManualRunLoop> loop_;
};

}  // namespace testsupport
