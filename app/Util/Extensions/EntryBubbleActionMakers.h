#pragma once
// The actions of call and voicemail bubbles as the program offers them,
// with the services they reach: delete on the server, call back, copy the
// number. installEntryBubbleActions() hands them to the entries
// (EntryBubbleActions); the launch calls it once, screen tests with fakes.
//
// Call entries, in this order:
// - delete (long press, red): hides the call on the server (invisible,
//   read as it is); on success the call history is reloaded, so the entry
//   goes; a refusal shows an error alert and the entry stays.
// - call (single click, runs without a menu): dials the call's number
//   (its handle, not the display number) through the dial requests.
// - copy number (long press): the display number to the clipboard.
// Every call action completes with noReloadneeded: the list follows its
// timeline. Voicemail entries: VoiceMailActions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Models/CallItem.h"
#include "framework/DazErer/MessageAction.h"

class QWidget;

namespace app {

class QVServiceManager;
class AlertPresenterLink;

struct EntryActionServices {
    std::shared_ptr<QVServiceManager> serviceManager;
    // Dials `number` from the presenting screen: called on the main thread,
    // places the request from a background queue.
    std::function<void(const std::string& number, QWidget* from)> dial;
    // none: the application's clipboard.
    std::function<void(const std::string&)> setClipboardText;
    std::shared_ptr<AlertPresenterLink> alerts;
};

std::vector<std::shared_ptr<framework::MessageAction>> callItemActions(const CallItem::Ptr& call,
                                                                       const EntryActionServices& services);
void installEntryBubbleActions(EntryActionServices services);

}  // namespace app
