#pragma once
// Home-screen shortcuts on the desktop: the desktop entry's actions start
// the program with "--shortcut=<type>"; a running program gets these
// arguments through the single-instance channel and posts
// "DidHandleShortCutItemNotification" with the type under "shortcutItem"
// of the user info, as a scene's shortcut hand-over does. Main thread.

#include <QStringList>
#include <optional>
#include <string>

namespace app {

// The shortcut type in `arguments`, when it is one of the program's own
// (issued by the badge manager's quick actions); anything else is none.
std::optional<std::string> shortcutTypeFromArguments(const QStringList& arguments);

// Posts the shortcut notification on the default notification centre.
void postShortcutItem(const std::string& type);

// The application that started the program, from the startup-notification
// identifier a launcher hands over ("launcher/launchee/..._TIME..."): the
// launcher part when it is a plain name; none otherwise.
std::optional<std::string> launchingApplication(const char* startupId);

}  // namespace app
