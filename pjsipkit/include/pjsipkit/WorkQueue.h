#pragma once
// Where the SIP layer submits work: the main queue or a dispatch queue of the
// platform runtime (the global queue among them). A small value: copies refer
// to the same queue.

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sip {

class WorkQueue {
public:
    static WorkQueue main();
    // The global queue of default priority.
    static WorkQueue global();
    explicit WorkQueue(platform::DispatchQueue queue) : queue_(std::move(queue)) {}

    // Never runs inline, also not when called on the queue itself.
    void async(std::function<void()> work) const;
    // A zero or negative delay means "as soon as possible", still queued.
    void asyncAfter(platform::Clock::duration delay, std::function<void()> work) const;

    bool isMain() const { return !queue_.has_value(); }
    // The clock that delays on this queue follow.
    std::shared_ptr<platform::Clock> clock() const;
    std::string label() const;

    friend bool operator==(const WorkQueue& a, const WorkQueue& b) { return a.queue_ == b.queue_; }

private:
    WorkQueue() = default;
    std::optional<platform::DispatchQueue> queue_;  // none: the main queue
};

}  // namespace sip
