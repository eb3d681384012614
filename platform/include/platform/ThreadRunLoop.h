#pragma once
// A main loop on a thread of its own (headless tools, tests). The destructor
// stops it: work already queued still runs, delayed work not yet due is
// dropped, then the thread is joined.

#include <memory>
#include <string>

#include "platform/MainLoop.h"

namespace platform {

class ThreadRunLoop final : public MainLoop {
public:
    // nullptr: the system clock.
    explicit ThreadRunLoop(std::shared_ptr<Clock> clock = nullptr, std::string threadName = "main-loop");
    ~ThreadRunLoop() override;
    ThreadRunLoop(const ThreadRunLoop&) = delete;
    ThreadRunLoop& operator=(const ThreadRunLoop&) = delete;

    void post(Task task) override;
    void postAt(Clock::time_point deadline, Task task) override;
    Cancellable cancellablePostAt(Clock::time_point deadline, Task task) override;
    bool isMainThread() const override;
    std::shared_ptr<Clock> clock() const override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
