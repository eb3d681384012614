#pragma once
// The service object as most of the program meets it: the process's one
// instance and its REST client, for code that needs no more of it than that
// (the whole interface is QVServiceManager.h).

#include <memory>

namespace velisto {
class RestControllerManager;
}

namespace app {

class QVServiceManager;

// QVServiceManager::sharedInstance(): made (and started) by the first caller.
std::shared_ptr<QVServiceManager> sharedServiceManager();
// The REST manager of the process's service object; none without a login.
std::shared_ptr<velisto::RestControllerManager> sharedRestControllerManager();

}  // namespace app
