/*
 * Sends work either to a queue held in queue_ or, when queue_ is empty, to the platform's main
 * queue. Each member makes that same choice, so delays, clock and label belong to the queue that
 * runs the work.
 */
#include <pjsipkit/WorkQueue.h>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

namespace sip {

WorkQueue WorkQueue::main() {
    return WorkQueue();
}

WorkQueue WorkQueue::global() {
    return WorkQueue(platform::GlobalQueue::queue());
}

void WorkQueue::async(std::function<void()> work) const {
    if (queue_) {
        queue_->async(std::move(work));
    } else {
        platform::MainQueue::async(std::move(work));
    }
}

void WorkQueue::asyncAfter(platform::Clock::duration delay, std::function<void()> work) const {
    if (queue_) {
        queue_->asyncAfter(delay, std::move(work));
    } else {
        platform::MainQueue::asyncAfter(delay, std::move(work));
    }
}

std::shared_ptr<platform::Clock> WorkQueue::clock() const {
    return queue_ ? queue_->clock() : platform::MainQueue::clock();
}

// The main queue has no object to ask here, hence the fixed name.
std::string WorkQueue::label() const {
    return queue_ ? queue_->label() : std::string("main");
}

}  // namespace sip
