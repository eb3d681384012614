/*
 * Builds the three-button permission alert as plain data and leaves presenting it to the caller;
 * both callbacks are moved into the button handlers, so they live as long as the returned model
 * does.
 */
#include "app/Service/UserNotification/NotificationPermissionAlert.h"

#include "framework/L10n/L10n.h"

namespace app {

AlertModel notificationPermissionAlert(std::function<void()> openNotificationSettings,
                                       std::function<void()> stopAsking) {
    using framework::L10n;
    using Style = AlertAction::Style;
    AlertModel alert;
    alert.title = L10n::missingPermissionsForNotifications();
    alert.message = L10n::missingPermissionsForNotificationsMessage();
    alert.actions.push_back({L10n::ok(), Style::defaultStyle, nullptr});
    // An empty callback is accepted: the button is still listed, and pressing it runs nothing
    // here.
    alert.actions.push_back({L10n::actionSettings(), Style::defaultStyle, [open = std::move(openNotificationSettings)](const AlertAction&) {
                                 if (open) open();
                             }});
    alert.actions.push_back({L10n::dontAskAgainToggle(), Style::destructive, [stop = std::move(stopAsking)](const AlertAction&) {
                                 if (stop) stop();
                             }});
    return alert;
}

}  // namespace app
