#pragma once
// Why a SIP registration is asked for, and how long after the last
// registration that was let through a request of that reason is held back.

#include <string>

namespace qvlogging {
class Logger;
}

namespace app {

enum class RegisterAccountReason {
    didBecomeActive,
    willEnterForeground,
    userActivityStartCall,
    userInteractionDataChange,
    unregister,
    loadedSIPData,
    retryCallActive,
    retryError,
    appStart,
    manualErrorRetry,
    missingCredentialsRetry,
    push,
    settingChange,
};

// The case name, as log lines print it.
std::string rawValue(RegisterAccountReason reason);
// Seconds.
double throttleInterval(RegisterAccountReason reason);
// Whether a request for this reason brings account data the registered
// account does not have yet (a changed setting, newly loaded SIP data, the
// wish to unregister): held back by the interval, it still has to run.
bool carriesAccountChange(RegisterAccountReason reason);

// Writes `message` as a verbose line under its own name (the lines that
// trace a registration's way).
void PushLog(qvlogging::Logger& log, const std::string& message);

}  // namespace app
