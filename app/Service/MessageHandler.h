#pragma once
// What call control uses of the chat engine of the application's chat
// service: publishing the user's on-the-phone state to the chat presence.
// The chat service implements it; it accepts calls from any thread and
// reports nothing back (an engine that is not running drops the update).

#include <optional>

#include "DazErerKit/PEPState.h"
#include "framework/UserDefaults/Date.h"

namespace app {

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) = 0;
};

}  // namespace app
