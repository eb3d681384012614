/*
 * Holds the process-wide set of managers as one immutable object that is replaced whole, so a
 * reader keeps a consistent set even while another is installed.
 */
#include <pjsipkit/SIPServiceManager.h>

namespace sip {

namespace {
std::mutex registryMutex;
std::shared_ptr<const SIPServiceManager>& currentRegistry() {
    static std::shared_ptr<const SIPServiceManager> registry;
    return registry;
}
}  // namespace

void SIPServiceManager::initiateWithManagers(Managers managers) {
    auto fresh = std::make_shared<const SIPServiceManager>(std::move(managers));
    // Declared before the lock, so the old set is released after unlocking; a manager's destructor
    // may then call shared() without deadlocking.
    std::shared_ptr<const SIPServiceManager> previous;
    std::lock_guard lock(registryMutex);
    previous = std::exchange(currentRegistry(), std::move(fresh));
}

std::shared_ptr<const SIPServiceManager> SIPServiceManager::shared() {
    std::lock_guard lock(registryMutex);
    return currentRegistry();
}

void SIPServiceManager::reset() {
    std::shared_ptr<const SIPServiceManager> previous;
    std::lock_guard lock(registryMutex);
    previous = std::exchange(currentRegistry(), nullptr);
}

}  // namespace sip
