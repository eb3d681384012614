#include <pjsipkit/SIPDispatch.h>

#include "CoreLog.h"

#include <platform/WorkerThread.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

namespace sip {

namespace {
using SteadyClock = std::chrono::steady_clock;
}

// Pacing of the engine step. The tick re-arms itself at the pace the
// engine needs; `lastActivity` is written from any thread.
struct SIPDispatch::Pace : std::enable_shared_from_this<SIPDispatch::Pace> {
    std::mutex mutex;
    Iterate iterate;
    bool busyPace = false;
    platform::WorkerThread* worker = nullptr;
    std::atomic<SteadyClock::rep> lastActivity{0};

    void arm(bool busy) {
        auto self = shared_from_this();
        {
            std::lock_guard lock(mutex);
            busyPace = busy;
            if (!iterate) return;
        }
        worker->setTick(busy ? kBusyInterval : kIdleInterval, [self] { self->tick(); });
    }

    void tick() {
        Iterate step;
        bool wasBusy;
        {
            std::lock_guard lock(mutex);
            step = iterate;
            wasBusy = busyPace;
        }
        if (!step) return;
        const bool hasCalls = step();
        const auto last = SteadyClock::time_point(SteadyClock::duration(lastActivity.load(std::memory_order_relaxed)));
        const bool busy = hasCalls || SteadyClock::now() - last < kBusyHold;
        if (busy != wasBusy) arm(busy);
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
}

void SIPDispatch::async(Work work) {
    SIPDispatch& self = shared();
    self.worker().post([&self, work = std::move(work)] {
        self.runGuarded(work);
        self.afterWork();
    });
}

bool SIPDispatch::syncOnWorkerThread(const Work& work) {
    SIPDispatch& self = shared();
    const bool ok = self.worker().postAndWait(work);
    self.noteActivity();
    return ok;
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

void SIPDispatch::setIterate(Iterate iterate) {
    auto& w = worker();
    {
        std::lock_guard lock(pace_->mutex);
        pace_->worker = &w;
        pace_->iterate = std::move(iterate);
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
