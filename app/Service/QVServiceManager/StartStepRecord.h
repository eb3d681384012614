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

    // A login became readable after the start. True when the step ran and
    // found none, so it runs again; a step still to come (or still reading)
    // finds the login itself.
    bool lateLoginNeedsRun() {
        auto seen = state_.load();
        while (seen == State::pending || seen == State::ranWithoutLogin) {
            if (state_.compare_exchange_weak(seen, State::lateLogin)) return seen == State::ranWithoutLogin;
        }
        return false;
    }

private:
    enum class State { pending, ranWithLogin, ranWithoutLogin, lateLogin };
    std::atomic<State> state_{State::pending};
};

}  // namespace app
