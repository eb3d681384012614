#include <pjsipkit/SIPDispatch.h>

#include "CoreLog.h"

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
}

// Pacing of the engine step. The tick re-arms itself at the pace the
// engine needs; `lastActivity` is written from any thread. When idle with
// the engine's sockets known, the tick itself is the sleep: it steps the
// engine, then waits in poll() on those sockets and on an event descriptor
// that every hand-over signals, up to the idle interval; the tick is due
// again at once afterwards, so the worker wakes once per idle step. A
// hand-over that ends the sleep switches to the fast pace first, so its
// work runs before the next step.
struct SIPDispatch::Pace : std::enable_shared_from_this<SIPDispatch::Pace> {
    static constexpr std::chrono::milliseconds kSleepingTick{1};

    std::mutex mutex;
    Iterate iterate;
    Descriptors descriptors;
    bool busyPace = false;
    platform::WorkerThread* worker = nullptr;
    std::atomic<SteadyClock::rep> lastActivity{0};
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<int> sockets;  // worker only: the engine's, read on entering idle
    std::atomic<bool> socketsKnown{false};

    ~Pace() {
        if (wakeFd >= 0) close(wakeFd);
    }

    void arm(bool busy) {
        auto self = shared_from_this();
        {
            std::lock_guard lock(mutex);
            busyPace = busy;
            if (!iterate) return;
        }
        bool sleeps;
        {
            std::lock_guard lock(mutex);
            sleeps = static_cast<bool>(descriptors) && wakeFd >= 0;
        }
        const auto interval = busy ? kBusyInterval : sleeps ? kSleepingTick : kIdleInterval;
        worker->setTick(interval, [self] { self->tick(); });
    }

    void tick() {
        Iterate step;
        Descriptors engineSockets;
        bool wasBusy;
        {
            std::lock_guard lock(mutex);
            step = iterate;
            engineSockets = descriptors;
            wasBusy = busyPace;
        }
        if (!step) return;
        const bool hasCalls = step();
        const auto last = SteadyClock::time_point(SteadyClock::duration(lastActivity.load(std::memory_order_relaxed)));
        const bool busy = hasCalls || SteadyClock::now() - last < kBusyHold;
        if (busy) socketsKnown = false;
        if (busy != wasBusy) arm(busy);
        if (busy || !engineSockets || wakeFd < 0) return;
        switch (sleepUntilEvent(engineSockets)) {
            case Wake::timeout: break;
            case Wake::handOver: arm(true); break;  // its work first; it keeps the pace up itself
            case Wake::socket:
                activity();
                arm(true);
                break;
        }
    }

    enum class Wake { timeout, handOver, socket };

    Wake sleepUntilEvent(const Descriptors& engineSockets) {
        if (!socketsKnown) {
            sockets = engineSockets();
            socketsKnown = true;
        }
        std::vector<pollfd> fds;
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        for (int fd : sockets) fds.push_back(pollfd{fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(kIdleInterval.count()));
        if (ready <= 0) return Wake::timeout;  // a hand-over after this still finds the descriptor set
        Wake wake = Wake::timeout;
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            while (::read(wakeFd, &count, sizeof count) > 0) {
            }
            wake = Wake::handOver;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            wake = Wake::socket;
            // A socket that went away (closed by its owner) is read afresh.
            if (fds[i].revents & POLLNVAL) socketsKnown = false;
        }
        return wake;
    }

    void signal() {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    void activity() {
        lastActivity.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
};

SIPDispatch& SIPDispatch::shared() {
    static SIPDispatch instance;
    return instance;
}

SIPDispatch::SIPDispatch() : pace_(std::make_shared<Pace>()) {}

SIPDispatch::~SIPDispatch() {
    if (worker_ && workerStuck_) {
        (void)worker_.release();  // joining would wait for the stuck work
        return;
    }
    if (worker_) worker_->stop();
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
    w.post([this, work = std::move(work)] {
        runGuarded(work);
        afterWork();
    });
    pace_->signal();
}

void SIPDispatch::async(Work work) {
    SIPDispatch& self = shared();
    self.worker().post([&self, work = std::move(work)] {
        self.runGuarded(work);
        self.afterWork();
    });
    self.pace_->signal();
}

namespace {
std::atomic<long long> gDispatchWaitLimitMs{30000};
}  // namespace

void SIPDispatch::setWaitLimit(std::chrono::milliseconds limit) { gDispatchWaitLimitMs.store(limit.count()); }

std::chrono::milliseconds SIPDispatch::waitLimit() { return std::chrono::milliseconds(gDispatchWaitLimitMs.load()); }

Result<void> SIPDispatch::runOnWorkerThreadAndWait(const Work& work) {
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
    const bool queued = self.worker().post([&self, hand, body] {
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
    self.pace_->signal();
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
    // Work on an idle engine speeds the step up at once.
    bool idle;
    {
        std::lock_guard lock(pace_->mutex);
        idle = pace_->iterate && !pace_->busyPace;
    }
    if (idle) pace_->arm(true);
}

void SIPDispatch::setIterate(Iterate iterate, Descriptors descriptors) {
    auto& w = worker();
    {
        std::lock_guard lock(pace_->mutex);
        pace_->worker = &w;
        pace_->iterate = std::move(iterate);
        pace_->descriptors = std::move(descriptors);
        pace_->socketsKnown = false;
        if (!pace_->iterate) {
            pace_->busyPace = false;
        }
    }
    bool on;
    {
        std::lock_guard lock(pace_->mutex);
        on = static_cast<bool>(pace_->iterate);
    }
    if (!on) {
        w.setTick(platform::Clock::duration::zero(), nullptr);
        return;
    }
    pace_->activity();
    pace_->arm(true);
}

}  // namespace sip
