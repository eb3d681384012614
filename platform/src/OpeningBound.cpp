#include "OpeningBound.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

using SteadyClock = std::chrono::steady_clock;

struct OpeningBound::State {
    explicit State(GCancellable* held) : cancellable(G_CANCELLABLE(g_object_ref(held))) {}
    ~State() { g_object_unref(cancellable); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void pass() {
        passed.store(true);
        g_cancellable_cancel(cancellable);
    }

    // Held here too: a bound taken out to pass just as its opening ends
    // still has its cancellable.
    GCancellable* const cancellable;
    std::atomic<bool> passed{false};
};

namespace {

// The armed bounds in the order they pass, and the thread that passes them.
class OpeningBoundTimer {
public:
    using Key = std::pair<SteadyClock::time_point, std::uint64_t>;

    // Never destroyed: an opening still under way on another thread at exit
    // finds it after its thread has been joined.
    static OpeningBoundTimer& shared() {
        static OpeningBoundTimer* const timer = new OpeningBoundTimer;
        // Started on first need; stopped and joined at exit.
        static const Joiner joiner(*timer);
        return *timer;
    }

    // False once stopped: the bound is then the caller's to pass.
    bool arm(const Key& key, std::shared_ptr<OpeningBound::State> state) {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        const bool soonest = armed_.empty() || key < armed_.begin()->first;
        armed_.emplace(key, std::move(state));
        if (soonest) changed_.notify_one();
        return true;
    }

    void disarm(const Key& key) {
        std::lock_guard lock(mutex_);
        armed_.erase(key);
    }

    std::uint64_t ticket() { return next_.fetch_add(1); }

private:
    struct Joiner {
        explicit Joiner(OpeningBoundTimer& timer) : timer(timer) {
            timer.thread_ = std::thread([&timer] { timer.run(); });
        }
        ~Joiner() { timer.stop(); }
        Joiner(const Joiner&) = delete;
        Joiner& operator=(const Joiner&) = delete;
        OpeningBoundTimer& timer;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (armed_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto soonest = armed_.begin();
            // A copy: the entry may go while the lock is let go in the wait.
            const SteadyClock::time_point deadline = soonest->first.first;
            if (SteadyClock::now() < deadline) {
                changed_.wait_until(lock, deadline);
                continue;
            }
            auto state = std::move(soonest->second);
            armed_.erase(soonest);
            // Passed without the lock: gio runs the cancellable's handlers
            // here, and other openings arm and disarm meanwhile.
            lock.unlock();
            state->pass();
            state.reset();
            lock.lock();
        }
    }

    // The bounds still armed pass now: their openings end with the process.
    void stop() {
        std::map<Key, std::shared_ptr<OpeningBound::State>> left;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            left.swap(armed_);
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
        for (auto& armed : left) armed.second->pass();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::shared_ptr<OpeningBound::State>> armed_;
    bool stopped_ = false;
    std::atomic<std::uint64_t> next_{0};
    std::thread thread_;
};

}  // namespace

OpeningBound::OpeningBound(std::chrono::milliseconds bound, GCancellable* cancellable)
    : state_(std::make_shared<State>(cancellable)), deadline_(SteadyClock::now() + bound) {
    OpeningBoundTimer& timer = OpeningBoundTimer::shared();
    ticket_ = timer.ticket();
    armed_ = timer.arm({deadline_, ticket_}, state_);
    if (!armed_) state_->pass();
}

OpeningBound::~OpeningBound() {
    if (armed_) OpeningBoundTimer::shared().disarm({deadline_, ticket_});
}

bool OpeningBound::passed() const { return state_->passed.load(); }

}  // namespace platform
