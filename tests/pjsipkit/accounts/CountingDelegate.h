/*
 * Appends the state an account has at the moment of each registration update, and lets a test
 * count how often a state was seen. The mutex allows counting while updates arrive on another
 * thread. Nothing clears the list: a state reported twice counts twice, and in-progress callbacks
 * add nothing.
 */
#pragma once
// An account manager delegate that records the registration states it is told.

#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/accounts/SIPAccountManagerDelegate.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace sipcoretest {

class CountingDelegate : public sip::SIPAccountManagerDelegate {
public:
    void acccountMangagerDidUpdateRegistration(sip::SIPAccountManager&, const sip::SIPAccountManager::AccountPtr& account) override {
        std::lock_guard lock(mutex);
        states.push_back(account->registrationProgressInfo()->state());
    }
    void acccountMangagerRegistrationInProgress(sip::SIPAccountManager&, const sip::SIPAccountManager::AccountPtr&) override {}
    std::size_t count(sip::AccountRegistrationInfoState state) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(states.begin(), states.end(), state));
    }
    std::mutex mutex;
    std::vector<sip::AccountRegistrationInfoState> states;
};

}  // namespace sipcoretest
