#include "app/Shell/ShortcutArguments.h"

#include <any>
#include <map>

#include "app/Scenes/SceneConfigurations.h"
#include "app/Service/BadgeManager.h"
#include "platform/NotificationCenter.h"

namespace app {

std::optional<std::string> shortcutTypeFromArguments(const QStringList& arguments) {
    static const QString prefix = QStringLiteral("--shortcut=");
    for (const auto& argument : arguments) {
        if (!argument.startsWith(prefix) || argument.size() > 64) continue;
        const std::string type = argument.mid(prefix.size()).toStdString();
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

}  // namespace app
