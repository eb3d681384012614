/*
 * Keeps one process-wide weak reference, returned by reference so callers can replace it.
 */
#include "app/Service/QVRUserNotificationManager.h"

namespace app {

std::weak_ptr<NavigationCoordinator>& QVRUserNotificationManager::navigationCoordinator() {
    static std::weak_ptr<NavigationCoordinator> coordinator;
    return coordinator;
}

}  // namespace app
