#pragma once
// Which delivered notification shows which chat message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct NotificationMessageMapping {
    std::string notificationIdentifier;
    std::string messageIdentifier;

    bool operator==(const NotificationMessageMapping&) const = default;
};

// The message identifier of the first mapping of `notificationIdentifier`.
std::optional<std::string> messageIdentifier(const std::vector<NotificationMessageMapping>& mappings,
                                             std::string_view notificationIdentifier);

}  // namespace framework
