/*
 * Finds a message identifier by exact match in list order: the first of several duplicates wins,
 * and no match gives none.
 */
#include "framework/UserDefaults/NotificationMessageMapping.h"

namespace framework {

std::optional<std::string> messageIdentifier(const std::vector<NotificationMessageMapping>& mappings,
                                             std::string_view notificationIdentifier) {
    for (const auto& m : mappings)
        if (m.notificationIdentifier == notificationIdentifier) return m.messageIdentifier;
    return std::nullopt;
}

}  // namespace framework
