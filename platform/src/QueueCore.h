#pragma once
// The shared state behind a DispatchQueue handle (internal).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DispatchQueue.h"

namespace platform::detail {

class QueueCore : public std::enable_shared_from_this<QueueCore> {
public:
    QueueCore(std::string label, DispatchQueue::Kind kind, bool global, std::shared_ptr<Clock> clock);

    const std::string& label() const { return label_; }
    DispatchQueue::Kind kind() const { return kind_; }

    std::shared_ptr<Clock> clock() const;
    void setClock(std::shared_ptr<Clock> clock);

    void enqueue(std::function<void()> work, bool barrier);
    void enqueueAfter(Clock::duration delay, std::function<void()> work);
    // The same; the token withdraws the work until it is due.
    Cancellable cancellableEnqueueAfter(Clock::duration delay, std::function<void()> work);
    void runSync(const std::function<void()>& work, bool barrier);
    bool isCurrent() const;

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool go = false;
    };
    struct Item {
        std::function<void()> work;
        bool exclusive = false;
        Waiter* waiter = nullptr;  // a sync caller waiting for its turn
    };

    std::vector<Item> takeStartable();  // with mutex_ held
    void start(std::vector<Item> items);
    void execute(Item& item);
    void finished(bool exclusive);

    const std::string label_;
    const DispatchQueue::Kind kind_;
    const bool global_;

    mutable std::mutex mutex_;
    std::shared_ptr<Clock> clock_;
    std::deque<Item> items_;
    int running_ = 0;         // non-exclusive items running
    bool exclusive_ = false;  // an exclusive item running
};

}  // namespace platform::detail
