#pragma once
// The identifiers of the local-notification categories, used exactly as
// they stand (the missing letter of `missedCall` included).

#include <string_view>

namespace framework {

struct NotificationCategoryIdentifier {
    NotificationCategoryIdentifier() = delete;

    static constexpr std::string_view missedCall = "kNotificationCategorMissedCall";
    static constexpr std::string_view userChat = "kNotificationCategoryKeyUserChat";
    static constexpr std::string_view userChatWithOutResponse = "kNotificationCategoryKeyUserChatWithoutResponse";
    static constexpr std::string_view acceptableCall = "kAcceptableCallNotificationCategory";
};

}  // namespace framework
