#pragma once
// The alert that tells the user the desktop refuses the program's
// notifications: OK; the system's notification settings; and "don't ask
// again", which turns off both call-notification settings so the alert
// stays away. Presented under one tag, never replacing itself.

#include <functional>

#include "app/Models/QVAlertViewControllerProvider.h"

namespace app {

inline constexpr const char* kNotificationPermissionAlertTag = "showAlertAuthorizationDenied()";

AlertModel notificationPermissionAlert(std::function<void()> openNotificationSettings,
                                       std::function<void()> stopAsking);

}  // namespace app
