#pragma once
// The registration state of an account.

#include <cstdint>

namespace sip {

enum class AccountRegistrationInfoState : std::uint8_t {
    registered = 0,
    registrationInProgress = 1,
    unRegistered = 2,
    unRegistrationInProgess = 3,
    errorTimeout = 4,
    errorDefaultSIP = 5,
};

// The case name, as log lines show it.
const char* toString(AccountRegistrationInfoState state);
// registered, unRegistered, errorTimeout and errorDefaultSIP: no request is under way.
constexpr bool isSettled(AccountRegistrationInfoState state) {
    return state != AccountRegistrationInfoState::registrationInProgress &&
           state != AccountRegistrationInfoState::unRegistrationInProgess;
}

}  // namespace sip
