/*
 * Keeps weak logger references ordered by due time, and one thread calls each logger when its time
 * has come. The mutex guards the map, the stop flag and the start of the thread.
 */
#include "LineSummaryTimer.h"

#include "QVLogging/Logger.h"

namespace qvlogging {

LineSummaryTimer& LineSummaryTimer::shared() {
    static LineSummaryTimer timer;
    return timer;
}

LineSummaryTimer::~LineSummaryTimer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LineSummaryTimer::schedule(std::weak_ptr<Logger> logger, Clock::time_point due) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        due_.emplace(due, std::move(logger));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    // Wakes the thread even from a timed sleep, so an earlier request is not held up by a later
    // one.
    changed_.notify_all();
}

void LineSummaryTimer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto next = due_.begin()->first;
        if (Clock::now() < next) {
            changed_.wait_until(lock, next);
            continue;
        }
        auto logger = due_.begin()->second.lock();
        due_.erase(due_.begin());
        // Released during the call and the reset, so neither the logger's work nor its possible
        // destruction runs under mutex_.
        lock.unlock();
        if (logger) logger->writeLeftOutSummaries();
        logger.reset();
        lock.lock();
    }
}

}  // namespace qvlogging
