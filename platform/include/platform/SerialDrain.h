#pragma once
// One job at a time, the rest queued: items handed in from any thread are
// handled by one job on the owner's queue; items that come while that job
// runs (also from its own handler) are taken by the same job, so no second
// job ever runs beside it and no item waits for a job that is not coming.
//
// - `Keep::latest`: an item overtaken by a newer one before its turn is not
//   handled (a count or state where only the newest matters).
// - `Keep::every`: every item is handled, in the order given.
//
// The queue runs the job (a worker, the pool, a test's manual queue); the
// handler runs on it, outside the drain's lock. A drain destroyed before its
// job starts drops what waits; a job that runs finishes the items it took.
// An owner that the handler uses wraps the job in its own "still alive"
// guard when it hands it to the queue.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <class T>
class SerialDrain {
public:
    enum class Keep { latest, every };
    using Queue = std::function<void(std::function<void()>)>;
    using Handler = std::function<void(T)>;

    SerialDrain(Keep keep, Queue queue, Handler handle)
        : state_(std::make_shared<State>(keep, std::move(handle))), queue_(std::move(queue)) {}
    SerialDrain(const SerialDrain&) = delete;
    SerialDrain& operator=(const SerialDrain&) = delete;

    void add(T item) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->keep == Keep::latest) state_->waiting.clear();
            state_->waiting.push_back(std::move(item));
            if (state_->running) return;
            state_->running = true;
        }
        queue_([weak = std::weak_ptr<State>(state_)] {
            if (auto state = weak.lock()) drain(*state);
        });
    }

private:
    struct State {
        State(Keep k, Handler h) : keep(k), handle(std::move(h)) {}
        const Keep keep;
        const Handler handle;
        std::mutex mutex;
        std::deque<T> waiting;
        bool running = false;
    };

    static void drain(State& state) {
        for (;;) {
            std::deque<T> taken;
            {
                std::lock_guard lock(state.mutex);
                taken.swap(state.waiting);
                if (taken.empty()) {
                    state.running = false;
                    return;
                }
            }
            for (auto& item : taken) state.handle(std::move(item));
        }
    }

    std::shared_ptr<State> state_;
    Queue queue_;
};

}  // namespace platform
