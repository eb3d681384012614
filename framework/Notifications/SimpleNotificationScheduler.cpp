#include "framework/Notifications/SimpleNotificationScheduler.h"

#include <uuid/uuid.h>

#include "../UserDefaults/FrameworkLog.h"
#include "framework/Notifications/NotificationCategoryIdentifier.h"
#include "platform/UserNotificationCenter.h"

namespace framework {

namespace {

std::string newRequestIdentifier() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

}  // namespace

std::string SimpleNotificationScheduler::sendNotification(const std::string& body, const std::string& title) {
    platform::UserNotificationContent content;
    content.categoryIdentifier = std::string(NotificationCategoryIdentifier::userChatWithOutResponse);
    content.title = title;
    content.body = body;
    const std::string identifier = newRequestIdentifier();
    detail::frameworkLog().info("Generat Local Notification for Error with id " + identifier);
    platform::UserNotificationCenter::current().add(identifier, content);
    return identifier;
}

}  // namespace framework
