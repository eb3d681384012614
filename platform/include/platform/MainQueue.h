#pragma once
// The process-wide main queue. The program installs its MainLoop once at
// start; tests install a fresh ManualRunLoop per test (install replaces the
// loop). Work is never run inline, also not when submitted on the main
// thread, and runs in submission order.
//
// Work submitted before any loop is installed is kept and handed to the
// first loop installed, in order (a delay then counts from the install).

#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace platform {

class MainQueue {
public:
    static void install(std::shared_ptr<MainLoop> loop);
    // Removes the loop (tests); later work waits for the next install.
    static void uninstall();
    static std::shared_ptr<MainLoop> loop();

    static void async(std::function<void()> work);
    // A zero or negative delay means "as soon as possible", still queued.
    static void asyncAfter(Clock::duration delay, std::function<void()> work);
    // The same; the token withdraws the work until it is due, so a time-out
    // whose work finished first wakes no thread (MainLoop::cancellablePostAt).
    static Cancellable cancellableAsyncAfter(Clock::duration delay, std::function<void()> work);

    // False when no loop is installed.
    static bool isMainThread();
    // The installed loop's clock, else the system clock.
    static std::shared_ptr<Clock> clock();
};

}  // namespace platform
