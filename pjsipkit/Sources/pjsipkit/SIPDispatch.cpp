#include <pjsipkit/SIPDispatch.h>

#include "CoreLog.h"
#include "KeepAliveAnswer.h"

#include <platform/WorkerThread.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace sip {

namespace {
using SteadyClock = std::chrono::steady_clock;

// Set once the process's shared dispatch is being destroyed at exit. Work
// handed to it after that (a pool thread's delayed engine start still
// running while the process ends) is dropped instead of reaching an object
// that is gone.
std::atomic<bool> gSharedDispatchEnded{false};
}

// Pacing of the engine step. While calls exist the engine is stepped at
// least every busy interval. Otherwise the engine is stepped when it may
// have work: right after a step that did something (an engine event, work
// handed over, a packet other than a keep-alive's answer), the next step
// follows after the busy interval, and each step that found nothing to do
// doubles the wait, up to the idle interval. A burst of traffic thus costs
// a handful of steps, not a second of fast ones. With the engine's sockets
// known, the tick itself is the sleep: it steps the engine, then waits in
// poll() on those sockets and on an event descriptor that every hand-over
// signals, up to that wait; the tick is due again at once afterwards, so
// the worker wakes once per step.
// A packet ends the sleep and is stepped at once, during a call too: each
// answer of a call being set up (trying, ringing, answered) would otherwise
// wait up to a busy interval unread. A hand-over ends the sleep so its work
// runs first. `lastActivity` is written from any thread.
struct SIPDispatch::Pace : std::enable_shared_from_this<SIPDispatch::Pace> {
    static constexpr std::chrono::milliseconds kSleepingTick{1};
    // After work was handed over, the tick waits this long so that the
    // queued work runs first (a due tick goes before queued work), then
    // steps and sleeps on the sockets again. Kept short: until then a
    // packet that answers the work (a response through the proxy comes
    // within a millisecond on one host) waits unread.
    static constexpr std::chrono::microseconds kHandOverPause{50};

    std::mutex mutex;
    Iterate iterate;
    Descriptors descriptors;
    std::chrono::microseconds tickPeriod{0};  // what the worker's tick is armed with
    platform::WorkerThread* worker = nullptr;
    std::atomic<SteadyClock::rep> lastActivity{0};
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<int> sockets;  // worker only: the engine's, read again after a step that did something
    std::atomic<bool> socketsKnown{false};
    // A busy engine's sockets are listed at most once a busy interval: in a
    // burst every step does something, and listing the process's
    // descriptors after each was a tenth of the worker's time. Until the
    // next listing the sleep ends when it is due, so a connection the
    // engine opened meanwhile waits no longer than the busy interval, as
    // between two busy steps. A new engine hook or a socket that went away
    // is listed at once.
    static constexpr std::chrono::milliseconds kSocketsListedAgain = kBusyInterval;
    SteadyClock::time_point socketsListedAt{};  // worker only
    std::atomic<bool> listSocketsNow{true};
    std::atomic<int> queued{0};  // handed-over work not yet begun
    std::atomic<bool> ending{false};  // set once the worker is stopped for good
    // Worker only: the wait after the last step, and when that step began.
    std::chrono::milliseconds quietWait = kBusyInterval;
    SteadyClock::time_point previousStep{};

    ~Pace() {
        if (wakeFd >= 0) close(wakeFd);
    }

    // Arms the worker's tick with `period` unless it already runs at it;
    // `restart` arms it anew, so the next tick is a period away.
    void arm(std::chrono::microseconds period, bool restart = false) {
        auto self = shared_from_this();
        {
            std::lock_guard lock(mutex);
            if (!iterate || (period == tickPeriod && !restart)) return;
            tickPeriod = period;
        }
        worker->setTick(period, [self] { self->tick(); });
    }

    // A slowly ticking engine (no sockets to sleep on) is stepped soon.
    void hurry() {
        bool slow;
        {
            std::lock_guard lock(mutex);
            slow = iterate && tickPeriod > kBusyInterval;
        }
        if (slow) arm(kBusyInterval);
    }

    void tick() {
        Iterate step;
        Descriptors engineSockets;
        {
            std::lock_guard lock(mutex);
            step = iterate;
            engineSockets = descriptors;
        }
        if (!step) return;
        const bool sleeps = static_cast<bool>(engineSockets) && wakeFd >= 0;
        for (;;) {
            if (ending.load()) return;  // the worker is being stopped: no more steps or sleeps
            const auto began = SteadyClock::now();
            const bool hasCalls = step();
            const bool didSomething = lastActivityAt() >= previousStep;
            const bool active = hasCalls || didSomething;
            previousStep = began;
            quietWait = active ? kBusyInterval : std::min(quietWait * 2, std::chrono::milliseconds(kIdleInterval));
            if (!sleeps) {
                arm(quietWait);
                return;
            }
            arm(kSleepingTick);
            if (queued.load() > 0) {  // handed-over work first
                arm(kHandOverPause, true);
                return;
            }
            // Connections the engine opened or closed in that step. A call
            // alone does not make the sockets be read again: that would list
            // the process's descriptors every busy interval of a call.
            if (didSomething) socketsKnown = false;
            switch (sleepUntilEvent(engineSockets, quietWait)) {
                case Wake::timeout: return;   // due again at once
                case Wake::handOver:  // its work first; it counts as activity itself
                    arm(kHandOverPause, true);
                    return;
                case Wake::socket: activity(); break;
                case Wake::keepAliveAnswer: break;  // read in the step; nothing follows from it
            }
        }
    }

    // keepAliveAnswer: every socket that woke the worker holds only a
    // keep-alive's answer (see KeepAliveAnswer.h).
    enum class Wake { timeout, handOver, socket, keepAliveAnswer };

    Wake sleepUntilEvent(const Descriptors& engineSockets, std::chrono::milliseconds wait) {
        if (!socketsKnown) {
            const auto now = SteadyClock::now();
            const auto since = now - socketsListedAt;
            if (listSocketsNow.exchange(false) || since >= kSocketsListedAgain) {
                sockets = engineSockets();
                socketsKnown = true;
                socketsListedAt = now;
            } else {
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(kSocketsListedAgain - since));
            }
        }
        std::vector<pollfd> fds;
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        for (int fd : sockets) fds.push_back(pollfd{fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready <= 0) return Wake::timeout;  // a hand-over after this still finds the descriptor set
        Wake wake = Wake::timeout;
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            while (::read(wakeFd, &count, sizeof count) > 0) {
            }
            wake = Wake::handOver;
        }
        bool onlyKeepAliveAnswers = true;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (wake == Wake::timeout) wake = Wake::socket;
            // A socket that went away (closed by its owner) is read afresh.
            if (fds[i].revents & POLLNVAL) {
                listSocketsNow = true;
                socketsKnown = false;
            }
            if (onlyKeepAliveAnswers)
                onlyKeepAliveAnswers = fds[i].revents == POLLIN && holdsOnlyKeepAliveAnswer(fds[i].fd);
        }
        if (wake == Wake::socket && onlyKeepAliveAnswers) wake = Wake::keepAliveAnswer;
        return wake;
    }

    // Queues `work` on the worker and ends a sleep. The count of work not
    // yet begun keeps the tick from sleeping again before it ran: one
    // signal ends one sleep, and the tick may come round first.
    bool handOver(platform::WorkerThread& onto, std::function<void()> work) {
        queued.fetch_add(1);
        const bool posted = onto.post([self = shared_from_this(), work = std::move(work)] {
            self->queued.fetch_sub(1);
            work();
        });
        if (!posted) queued.fetch_sub(1);
        signal();
        return posted;
    }

    void signal() {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    void activity() {
        lastActivity.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    SteadyClock::time_point lastActivityAt() const {
        return SteadyClock::time_point(SteadyClock::duration(lastActivity.load(std::memory_order_relaxed)));
    }
};

SIPDispatch& SIPDispatch::shared() {
    struct Shared final : SIPDispatch {
        ~Shared() { gSharedDispatchEnded.store(true); }
    };
    static Shared instance;
    return instance;
}

SIPDispatch::SIPDispatch() : pace_(std::make_shared<Pace>()) {}

SIPDispatch::~SIPDispatch() {
    if (worker_ && workerStuck_) {
        (void)worker_.release();  // joining would wait for the stuck work
        return;
    }
    if (!worker_) return;
    // A sleeping step would hold the stop for up to its idle wait.
    pace_->ending.store(true);
    pace_->signal();
    worker_->stop();
}

void SIPDispatch::createWorkerThread() { (void)worker(); }

platform::WorkerThread& SIPDispatch::worker() {
    static std::mutex creation;
    std::lock_guard lock(creation);
    if (!worker_) {
        worker_ = std::make_unique<platform::WorkerThread>("SIPWorker");
        worker_->setErrorHandler([](std::string_view what) {
            std::string text(what);
            logCore(1, [&] { return "SIP worker: work threw and was dropped: " + text; });
        });
    }
    return *worker_;
}

bool SIPDispatch::isWorkerThread() const { return worker_ && worker_->isCurrent(); }

void SIPDispatch::runGuarded(const Work& work) {
    try {
        work();
    } catch (const std::exception& e) {
        std::string what = e.what();
        logCore(1, [&] { return "SIP worker: inline work threw and was dropped: " + what; });
    } catch (...) {
        logCore(1, [] { return "SIP worker: inline work threw and was dropped"; });
    }
}

void SIPDispatch::onWorkerThread(Work work) {
    if (isWorkerThread()) {
        runGuarded(work);
        afterWork();
        return;
    }
    auto& w = worker();
    pace_->handOver(w, [this, work = std::move(work)] {
        runGuarded(work);
        afterWork();
    });
}

void SIPDispatch::async(Work work) {
    if (gSharedDispatchEnded.load()) return;
    SIPDispatch& self = shared();
    self.pace_->handOver(self.worker(), [&self, work = std::move(work)] {
        self.runGuarded(work);
        self.afterWork();
    });
}

namespace {
std::atomic<long long> gDispatchWaitLimitMs{30000};
}  // namespace

void SIPDispatch::setWaitLimit(std::chrono::milliseconds limit) { gDispatchWaitLimitMs.store(limit.count()); }

std::chrono::milliseconds SIPDispatch::waitLimit() { return std::chrono::milliseconds(gDispatchWaitLimitMs.load()); }

Result<void> SIPDispatch::runOnWorkerThreadAndWait(const Work& work) {
    if (gSharedDispatchEnded.load()) return Result<void>::failure(SIPError::Code::unknown);
    SIPDispatch& self = shared();
    if (self.isWorkerThread()) {
        bool ok = true;
        self.runGuarded([&] {
            try {
                work();
            } catch (...) {
                ok = false;
                throw;
            }
        });
        self.noteActivity();
        return ok ? Result<void>::success() : Result<void>::failure(SIPError::Code::unknown);
    }
    // Who decides about the work: the waiter drops it when it has not begun
    // in time; once it has begun, the waiter waits for its end.
    struct Hand {
        std::mutex mutex;
        std::condition_variable cv;
        bool begun = false;
        bool dropped = false;
        bool done = false;
        bool ok = false;
    };
    auto hand = std::make_shared<Hand>();
    auto body = std::make_shared<Work>(work);  // outlives a wait that gives up
    const bool queued = self.pace_->handOver(self.worker(), [&self, hand, body] {
        {
            std::lock_guard lock(hand->mutex);
            if (hand->dropped) return;
            hand->begun = true;
        }
        bool ok = true;
        self.runGuarded([&] {
            try {
                (*body)();
            } catch (...) {
                ok = false;
                throw;
            }
        });
        std::lock_guard lock(hand->mutex);
        hand->ok = ok;
        hand->done = true;
        hand->cv.notify_all();
    });
    if (!queued) return Result<void>::failure(SIPError::Code::unknown);
    std::unique_lock lock(hand->mutex);
    const auto deadline = SteadyClock::now() + waitLimit();
    if (!hand->cv.wait_until(lock, deadline, [&] { return hand->begun; })) {
        hand->dropped = true;
        lock.unlock();
        logCore(1, [] { return "SIP worker: waited too long for work to begin; the work is dropped"; });
        return Result<void>::failure(SIPError::Code::timeout);
    }
    if (!hand->cv.wait_until(lock, SteadyClock::now() + waitLimit(), [&] { return hand->done; })) {
        lock.unlock();
        self.workerStuck_ = true;
        logCore(1, [] { return "SIP worker: work did not end within the wait limit; the wait ends without it"; });
        return Result<void>::failure(SIPError::Code::timeout);
    }
    lock.unlock();
    self.noteActivity();
    return hand->ok ? Result<void>::success() : Result<void>::failure(SIPError::Code::unknown);
}

void SIPDispatch::noteActivity() { pace_->activity(); }

void SIPDispatch::afterWork() {
    pace_->activity();
    // Work on an engine that steps slowly speeds the step up at once.
    pace_->hurry();
}

void SIPDispatch::setIterate(Iterate iterate, Descriptors descriptors) {
    auto& w = worker();
    bool on;
    {
        std::lock_guard lock(pace_->mutex);
        pace_->worker = &w;
        pace_->iterate = std::move(iterate);
        pace_->descriptors = std::move(descriptors);
        pace_->socketsKnown = false;
        pace_->listSocketsNow = true;
        pace_->tickPeriod = std::chrono::microseconds(0);
        on = static_cast<bool>(pace_->iterate);
    }
    if (!on) {
        w.setTick(platform::Clock::duration::zero(), nullptr);
        return;
    }
    pace_->activity();
    pace_->arm(kBusyInterval);
}

}  // namespace sip
