#pragma once
// The program's window kinds: configuration names, the activity types that
// request them, the keys those activities carry, and the rule that gives a
// connecting session its configuration.

#include <functional>
#include <string>

#include "uikit/WindowScene.h"

namespace app {

struct SceneNames {
    static constexpr const char* kMainConfiguration = "Default Configuration";
    static constexpr const char* kChatConfiguration = "Chat Detail";
    static constexpr const char* kChatActivity = "ChatVC";
    static constexpr const char* kContactIdentifierKey = "ContactIdentifier";
    static constexpr const char* kCallWindow = "callWindow";
    static constexpr const char* kCustomPopover = "Custom Popover";
    static constexpr const char* kCustomPopoverInfoKey = "CustomPopoverInfoUUID";
    static constexpr const char* kSettingsConfiguration = "Settings Configuration";
    static constexpr const char* kShortcutNotification = "DidHandleShortCutItemNotification";
};

using SceneLogLine = std::function<void(bool error, const std::string& text)>;

// The configuration of a connecting session: by the activity type, else the
// main window while none is open, else "Chat Detail" (which closes itself
// without a contact, so no second main window opens).
uikit::SceneConfiguration configurationForConnecting(const uikit::SceneSession& session,
                                                     const uikit::ConnectionOptions& options,
                                                     const std::vector<std::shared_ptr<uikit::SceneSession>>& openSessions,
                                                     const SceneLogLine& log);

}  // namespace app
