#pragma once
// What the contact screens ask of the chat: a partner's devices, a rescan
// and a re-key of them, and the partner's roster entry with its changes.
// The program's answers go to the application's chat engine; tests put
// scripted ones in their place. Every call may block briefly on the engine:
// the screens make them through `background`, never on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/DeviceInfo.h"
#include "DazErerKit/Models.h"

namespace app {

class VelistoMessageHandler;

struct ContactChatServices {
    // The devices the chat module knows for the user (none while stopped).
    std::function<std::vector<dazererkit::DeviceInfo>(const std::optional<std::string>& user)> deviceInfo;
    // Reads the user's device list anew from the servers.
    std::function<void(const std::string& user)> rescanUserDevices;
    // Starts a new encryption session with one of the user's devices.
    std::function<void(const std::string& user, const std::string& deviceId)> rekeyDevice;
    // The user's roster entry (none while stopped or for no entry).
    std::function<std::optional<dazererkit::RosterDataModel>(const std::string& user)> rosterItem;
    std::function<void(const std::string& user, const std::string& name)> addToRoster;
    std::function<void(const std::string& user, const std::string& name, const std::string& message)> subscribeToRoster;
    std::function<void(const std::string& user, bool accept)> ackSubscriptionRequest;
    // The chat service's own handling after an answered request.
    std::function<void(const std::string& user)> handleRosterSubscription;
    // Runs work off the main thread (the program: the global queue).
    std::function<void(std::function<void()>)> background;

    // The program's, over the application's chat service.
    static ContactChatServices program();
    // Over the chat service `chatService` answers at each call (none: the
    // calls do nothing and read nothing).
    static ContactChatServices over(std::function<std::shared_ptr<VelistoMessageHandler>()> chatService);
};

}  // namespace app
