/*
 * Decides which kind of window a connecting scene session becomes. A known type in the first user
 * activity settles it; otherwise the session becomes the main window, unless another open session
 * already is one. The result carries the session's own role, and each outcome is reported through
 * log, which must therefore not be empty.
 */
#include "app/Scenes/SceneConfigurations.h"

namespace app {

uikit::SceneConfiguration configurationForConnecting(const uikit::SceneSession& session,
                                                     const uikit::ConnectionOptions& options,
                                                     const std::vector<std::shared_ptr<uikit::SceneSession>>& openSessions,
                                                     const SceneLogLine& log) {
    const auto result = [&session](const char* name) { return uikit::SceneConfiguration{name, session.role()}; };
    log(true, "configurationForConnecting " + std::to_string(options.userActivities.size()) + " activities " +
                  session.role() + " " + session.persistentIdentifier());
    if (!options.userActivities.empty()) {
        // Only the first activity counts; an unknown type falls through to the main window rule
        // below. "ChatVC" leads to the differently named "Chat Detail", while the other three
        // types are themselves the configuration names.
        const auto& type = options.userActivities.front().activityType;
        if (type == SceneNames::kChatActivity) {
            log(false, std::string("Will return scene with name ") + SceneNames::kChatConfiguration);
            return result(SceneNames::kChatConfiguration);
        }
        if (type == SceneNames::kSettingsConfiguration) {
            log(false, "Will Create settings Window");
            return result(SceneNames::kSettingsConfiguration);
        }
        if (type == SceneNames::kCallWindow) {
            log(false, "Will Create call Window");
            return result(SceneNames::kCallWindow);
        }
        if (type == SceneNames::kCustomPopover) {
            log(false, "Will Create popover Window");
            return result(SceneNames::kCustomPopover);
        }
    }
    for (const auto& open : openSessions) {
        // The connecting session may itself be in the list. Without the identity test a main
        // session would find itself there and be turned into a chat window.
        if (open.get() != &session && open->configuration().name == SceneNames::kMainConfiguration) {
            log(false, "Trying to Open new Main Window. this is not allowed");
            return result(SceneNames::kChatConfiguration);
        }
    }
    log(false, std::string("Will Return config with name ") + SceneNames::kMainConfiguration);
    return result(SceneNames::kMainConfiguration);
}

}  // namespace app
