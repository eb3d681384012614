#pragma once
// "Is the owner still there?" for work that hops onto a queue (the main queue
// above all) and comes back to an owner that is not held by a shared pointer
// (a screen's model, a member object). The owner holds a Lifetime; work it
// hands out goes through guard() and, once the Lifetime is gone or ended, runs
// as a no-op. An owner held by a shared pointer guards with its weak pointer
// instead, as that also keeps it alive while the work runs.
//
// The check and the work run on the thread that runs the work, so the owner
// must end on that same thread (a main-queue hop's owner on the main thread).

#include <memory>
#include <utility>

namespace platform {

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // Ends the owner's life early: a destructor's first step, before the
    // members the guarded work uses are gone.
    void end() noexcept { token_.reset(); }

    // The work, run only while the owner lives; a call after that does nothing.
    template <class Work>
    auto guard(Work work) const {
        return [alive = std::weak_ptr<const int>(token_), work = std::move(work)](auto&&... args) mutable {
            if (alive.expired()) return;
            work(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace platform
