// What a step of the start that needs the stored login (the chat start, the
// SIP registration) found when it last read it, so that a login which
// becomes readable later reruns only a step that really found none.
#pragma once

#include <atomic>

namespace app {

class StartStepRecord {
public:
    // The step read the login state. True when it found none while a login
    // became readable meanwhile: the step reads once more and reports again.
    bool ran(bool foundLogin) {
        if (foundLogin) {
            state_.store(State::ranWithLogin);
            return false;
        }
        return state_.exchange(State::ranWithoutLogin) == State::lateLogin;
    }

    // The step's read of the login (`read` gives true when it found one),
    // recorded; read once more when a login became readable meanwhile.
    template <class Read>
    void read(Read&& read) {
        if (ran(read())) ran(read());
    }

    // A login became readable after the start. True when the step ran and
    // found none, so it runs again; a step still to come (or still reading)
    // finds the login itself. The rerun asked for is itself a step to come:
    // a run that read nothing before the login and reports only now ends
    // rather than reading again beside it.
    bool lateLoginNeedsRun() {
        auto seen = state_.load();
        while (seen == State::pending || seen == State::ranWithoutLogin) {
            const auto next = seen == State::ranWithoutLogin ? State::pending : State::lateLogin;
            if (state_.compare_exchange_weak(seen, next)) return next == State::pending;
        }
        return false;
    }

private:
    // pending: a step is still to come or reading (the first, or a rerun
    // asked for); lateLogin: a login arrived while it was.
    enum class State { pending, ranWithLogin, ranWithoutLogin, lateLogin };
    std::atomic<State> state_{State::pending};
};

}  // namespace app
