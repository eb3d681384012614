#pragma once
// The two actions of a voicemail bubble: delete it on the server (then the
// voicemails and timelines are reloaded, whatever the server said) and copy
// the caller's number to the clipboard. Lives in the Qt-linked part of the
// application, since the copy needs the desktop clipboard.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Models/QVVoiceMail.h"
#include "framework/DazErer/MessageAction.h"

namespace app {

class QVServiceManager;

// `setClipboardText` none: the application's clipboard (QGuiApplication).
// Both handlers ignore the view controller and view they are given.
std::vector<std::shared_ptr<framework::MessageAction>> voiceMailActions(
    const QVVoiceMail::Ptr& voicemail, std::shared_ptr<QVServiceManager> serviceManager,
    std::function<void(const std::string&)> setClipboardText = {});

}  // namespace app
