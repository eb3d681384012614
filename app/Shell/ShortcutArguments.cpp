/*
 * Reads shortcut types and launcher names out of start-up text, passing on only what matches a
 * known type or a narrow character set, and posts an accepted type as a notification.
 */
#include "app/Shell/ShortcutArguments.h"

#include <any>
#include <cctype>
#include <string_view>
#include <map>

#include "app/Scenes/SceneConfigurations.h"
#include "app/Service/BadgeManager.h"
#include "platform/NotificationCenter.h"

namespace app {

std::optional<std::string> shortcutTypeFromArguments(const QStringList& arguments) {
    static const QString prefix = QStringLiteral("--shortcut=");
    for (const auto& argument : arguments) {
        // The limit covers the whole argument: the prefix takes 11 of the 64 characters, which
        // leaves 53 for the type.
        if (!argument.startsWith(prefix) || argument.size() > 64) continue;
        const std::string type = argument.mid(prefix.size()).toStdString();
        // The quick actions are asked for with both do-not-disturb states, so a type issued for
        // either one is accepted whatever the state is now.
        for (bool dnd : {false, true})
            for (const auto& action : BadgeManager::quickActions(dnd))
                if (action.type == type) return type;
    }
    return std::nullopt;
}

void postShortcutItem(const std::string& type) {
    platform::NotificationCenter::defaultCenter().post(
        SceneNames::kShortcutNotification, std::map<std::string, std::any>{{"shortcutItem", std::any(type)}});
}

std::optional<std::string> launchingApplication(const char* startupId) {
    if (!startupId) return std::nullopt;
    const std::string_view id(startupId);
    const auto slash = id.find('/');
    // "panel/editor/1_TIME2" gives "panel"; "/editor" has an empty launcher part and gives none.
    if (slash == std::string_view::npos || slash == 0 || slash > 64) return std::nullopt;
    const auto launcher = id.substr(0, slash);
    // isalnum is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    for (char c : launcher)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return std::nullopt;
    return std::string(launcher);
}

}  // namespace app
