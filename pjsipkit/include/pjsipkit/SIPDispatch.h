#pragma once
// The SIP worker thread and the hand-over of engine work to it.
//
// The engine is single-threaded: this one thread owns it, runs every piece of
// engine work and steps the engine (the "iterate" hook). Work handed over from
// another thread is queued and wakes the thread at once; work handed over from
// the worker itself runs inline (instance form) or is queued behind what is
// already waiting (class form). The step runs about every 2 ms while calls
// exist. Without calls the engine is stepped when it may have work: 2 ms
// after a step that did something (an engine event, handed-over work, a
// packet), each quiet step doubling the wait up to the idle interval. In
// between the worker sleeps until one of the engine's sockets has something
// to read (stepped at once) or work is queued (run at once). An idle
// engine (registered, no call) thus wakes the worker every two seconds, a
// re-registration costs a handful of steps, and a keep-alive's answer one:
// the step that reads it, which counts as no activity.
//
// An exception escaping a piece of work is logged and swallowed, also for
// work run inline.

#include <pjsipkit/Result.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class WorkerThread;
}

namespace sip {

class SIPDispatch {
public:
    using Work = std::function<void()>;
    // The engine step; returns true while the engine has calls (keeps the fast pace).
    using Iterate = std::function<bool()>;

    static constexpr std::chrono::milliseconds kBusyInterval{2};
    // The longest wait between two steps: how late an engine timer may fire
    // while nothing else happens (registration refresh, keep-alive).
    static constexpr std::chrono::milliseconds kIdleInterval{2000};
    // The engine's sockets to sleep on between steps (without such a hook
    // the worker steps at the same pace without sleeping on them).
    using Descriptors = std::function<std::vector<int>()>;
    // By this long after the last activity the wait between steps has grown
    // past a quarter of a second.
    static constexpr std::chrono::milliseconds kBusyHold{1000};

    static SIPDispatch& shared();

    SIPDispatch();
    ~SIPDispatch();
    SIPDispatch(const SIPDispatch&) = delete;
    SIPDispatch& operator=(const SIPDispatch&) = delete;

    // Starts the worker thread; later calls do nothing. Hand-overs start it
    // too when it does not run yet.
    void createWorkerThread();
    bool isWorkerThread() const;

    // Inline when called on the worker, else queued to it.
    void onWorkerThread(Work work);
    // Always queued, never run before it returns (also on the worker).
    static void async(Work work);
    // Runs the work on the worker and waits for it; inline on the worker.
    // The wait is bounded: when the work has not begun within waitLimit()
    // (the worker is held by something else) it is dropped and never runs,
    // and the wait ends with SIPError timeout. Work that has begun is waited
    // for up to waitLimit() again; when it has not ended by then (stuck in
    // an engine call) the wait ends with SIPError timeout too, and the work
    // may still run to its end later. So the work must own what it uses:
    // it is copied, and captures values or shared pointers, never the
    // caller's variables by reference. Other failures: the work threw, or
    // the worker has stopped (SIPError unknown). The caller must not hold a
    // lock that the work needs.
    static Result<void> runOnWorkerThreadAndWait(const Work& work);
    // The same, as true when the work ran to its end.
    static bool syncOnWorkerThread(const Work& work) { return static_cast<bool>(runOnWorkerThreadAndWait(work)); }

    // How long a waiting hand-over waits for its work to begin (the
    // runtime's wait limit, 30 s unless set otherwise). Any thread.
    static void setWaitLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds waitLimit();

    // Installs (or, with an empty hook, removes) the engine step and the
    // engine's sockets; both are called on the worker.
    void setIterate(Iterate iterate, Descriptors descriptors = nullptr);
    // Engine events count as activity: keep the fast pace for a while.
    void noteActivity();

private:
    struct Pace;
    platform::WorkerThread& worker();
    void runGuarded(const Work& work);
    void afterWork();

    std::unique_ptr<platform::WorkerThread> worker_;
    std::shared_ptr<Pace> pace_;
    // Set when a wait gave up on begun work: the worker may never end, so
    // it is not joined at exit.
    std::atomic<bool> workerStuck_{false};
};

}  // namespace sip
