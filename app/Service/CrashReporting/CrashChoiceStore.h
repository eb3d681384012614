#pragma once
// Where the crash question's "always send" answer is kept: through the
// service object's settings manager, which writes the user's setting at the
// server first and stores it locally once the server has taken it; without
// a service object (nobody logged in yet) only in the local settings store.
// Returns at once; the server's answer arrives on the REST client's thread.

#include <memory>

namespace framework {
class SharedDefaults;
}

namespace app {

class QVServiceManager;

void storeCrashAutoSend(const std::shared_ptr<QVServiceManager>& service, framework::SharedDefaults& localSettings);

}  // namespace app
