/*
 * Orders the work of a dispatch queue on top of the shared thread pool. Work on a non-global queue
 * joins one list, from which items are taken in order whenever one is added or one finishes:
 * shared items may overlap, exclusive ones run alone. Asynchronous items run on the pool, while a
 * synchronous caller waits for its turn and then runs its work on its own thread. A global queue
 * skips the list altogether. State changes under the mutex, but items are started and run without
 * it.
 */
#include "QueueCore.h"

#include <algorithm>
#include <exception>

#include "ThreadPool.h"
#include "platform/RuntimeLog.h"

namespace platform::detail {
namespace {

// The queues whose items the calling thread is running, innermost last.
thread_local std::vector<const QueueCore*> tlsRunning;

// Pops on unwinding too, so a throwing synchronous call leaves the thread's list as it found it.
struct RunningScope {
    explicit RunningScope(const QueueCore* q) { tlsRunning.push_back(q); }
    ~RunningScope() { tlsRunning.pop_back(); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

void runGuarded(const std::string& label, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        RuntimeLog::error("work on queue \"" + label + "\" threw: " + e.what());
    } catch (...) {
        RuntimeLog::error("work on queue \"" + label + "\" threw a non-standard exception");
    }
}

}  // namespace

QueueCore::QueueCore(std::string label, DispatchQueue::Kind kind, bool global, std::shared_ptr<Clock> clock)
    : label_(std::move(label)), kind_(kind), global_(global), clock_(std::move(clock)) {}

std::shared_ptr<Clock> QueueCore::clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_;
}

void QueueCore::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

// Searches the whole list, not just its end: inside work on A that synchronously runs work on B,
// both are current.
bool QueueCore::isCurrent() const {
    return std::find(tlsRunning.begin(), tlsRunning.end(), this) != tlsRunning.end();
}

void QueueCore::enqueue(std::function<void()> work, bool barrier) {
    if (global_) {
        // No list and no exclusive turn here, so the barrier flag has no effect on a global queue.
        globalPool().submit([self = shared_from_this(), work = std::move(work)] {
            RunningScope scope(self.get());
            runGuarded(self->label_, work);
        });
        return;
    }
    std::vector<Item> startable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // On a serial queue every item is exclusive, which is what makes its items run one at a
        // time and in order.
        items_.push_back(Item{std::move(work), barrier || kind_ == DispatchQueue::Kind::serial, nullptr});
        startable = takeStartable();
    }
    start(std::move(startable));
}

void QueueCore::enqueueAfter(Clock::duration delay, std::function<void()> work) {
    if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
    // One clock is taken for both calls, so a setClock in between cannot mix one clock's time with
    // another's deadline.
    auto c = clock();
    // The callback holds the queue strongly, so delayed work still has its queue when it comes
    // due.
    c->callAt(c->now() + delay, [self = shared_from_this(), work = std::move(work)]() mutable {
        self->enqueue(std::move(work), false);
    });
}

Cancellable QueueCore::cancellableEnqueueAfter(Clock::duration delay, std::function<void()> work) {
    if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
    auto c = clock();
    return c->cancellableCallAt(c->now() + delay, [self = shared_from_this(), work = std::move(work)]() mutable {
        self->enqueue(std::move(work), false);
    });
}

// Takes from the front only. With shared A and B, barrier C and shared D queued, A and B start
// together; C waits for both and holds D back; C then runs alone, and D starts once it finishes.
std::vector<QueueCore::Item> QueueCore::takeStartable() {
    std::vector<Item> out;
    while (!items_.empty() && !exclusive_) {
        Item& head = items_.front();
        if (head.exclusive) {
            if (running_ > 0) break;
            // Claimed here under the lock, before the item really starts, so no other thread can
            // start something beside it.
            exclusive_ = true;
        } else {
            ++running_;
        }
        out.push_back(std::move(head));
        items_.pop_front();
    }
    return out;
}

void QueueCore::start(std::vector<Item> items) {
    for (auto& item : items) {
        if (item.waiter) {
            // Notified with the lock held: the waiter lives on the sync caller's stack and may be
            // gone as soon as that caller sees the flag.
            std::lock_guard<std::mutex> lock(item.waiter->mutex);
            item.waiter->go = true;
            item.waiter->cv.notify_one();
            continue;
        }
        globalPool().submit([self = shared_from_this(), item = std::move(item)]() mutable { self->execute(item); });
    }
}

void QueueCore::execute(Item& item) {
    {
        RunningScope scope(this);
        runGuarded(label_, item.work);
    }
    // Captures are destroyed before the turn is given up, so their destructors do not overlap the
    // next exclusive item.
    item.work = nullptr;
    finished(item.exclusive);
}

// Has to follow every item taken, once, with the same exclusive flag; otherwise the counts stay
// wrong and later items are held back.
void QueueCore::finished(bool exclusive) {
    std::vector<Item> startable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (exclusive) {
            exclusive_ = false;
        } else {
            --running_;
        }
        startable = takeStartable();
    }
    start(std::move(startable));
}

void QueueCore::runSync(const std::function<void()>& work, bool barrier) {
    if (global_) {
        RunningScope scope(this);
        // There is no turn to wait for or give back, so an exception can go straight to the
        // caller.
        work();
        return;
    }
    if (isCurrent()) {
        // Waiting for our own turn would never end: run at once.
        if (barrier && kind_ == DispatchQueue::Kind::concurrent) {
            RuntimeLog::warning("syncBarrier from inside concurrent queue \"" + label_ + "\" runs inline, not alone");
        }
        work();
        return;
    }
    Waiter waiter;
    const bool exclusive = barrier || kind_ == DispatchQueue::Kind::serial;
    std::vector<Item> startable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The item carries no work, only the waiter: it keeps the caller's place in line, and
        // being started means being woken.
        items_.push_back(Item{nullptr, exclusive, &waiter});
        startable = takeStartable();
    }
    start(std::move(startable));
    {
        BlockingScope blocking;
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.go; });
    }
    std::exception_ptr error;
    {
        RunningScope scope(this);
        try {
            work();
        } catch (...) {
            // Kept until the turn is given back below; leaving at once would skip that and block
            // the items behind.
            error = std::current_exception();
        }
    }
    finished(exclusive);
    if (error) std::rethrow_exception(error);
}

}  // namespace platform::detail
