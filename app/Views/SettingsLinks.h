#pragma once
// What the settings pages use of the rest of the program, in one place so
// the pages can be shown and tested before or without the running service
// object. current() starts out with the program's own services; a test
// replaces members and restores them. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

#include "app/Service/VelistoMessageHandler/ChatEngine.h"

#include "app/Service/QVServiceManager/VelistoAccountConfig.h"
#include "DazErerKit/PEPState.h"
#include "framework/Contacts/Kurzwahl.h"
#include "platform/CurrentValueSubject.h"

namespace platform {
class DefaultsSuite;
}

namespace framework {
class SharedDefaults;
class ServerSettingsManager;
}  // namespace framework

namespace app {

class AppErrorStateStore;
class QVServiceManager;

struct SettingsLinks {
    // The settings store the pages show and write.
    std::function<framework::SharedDefaults&()> defaults;
    // The writer of the user's settings on the PBX; null without a service object.
    std::function<std::shared_ptr<framework::ServerSettingsManager>()> settingsManager;
    // Checks and repairs the own chat devices on the servers; the completion
    // runs once, on any thread.
    std::function<void(ChatEngine::RepairCompletion)> repairDevices;

    // What the keychain holds of the login (none: not stored).
    struct Account {
        std::optional<std::string> rpcHost;
        std::optional<std::string> restHost;
        std::optional<std::string> displayUsername;
    };
    std::function<Account()> account;
    // Whether IP telephony runs on this desktop.
    std::function<bool()> ipTelephonyActive;
    // Whether valid credentials are stored (no logging).
    std::function<bool()> hasValidCredentials;
    // The login check: publishes a changed login state, answers it.
    std::function<bool()> accountCheck;
    // Ends the login at the PBX, keeping or deleting the message database;
    // the completion runs once, on any thread.
    std::function<void(bool deleteMessageDB, std::function<void()> completion)> logout;

    // The standard preferences ("defaultCallType").
    std::function<std::shared_ptr<platform::DefaultsSuite>()> preferences;
    // The SIP account this device registers, if any.
    std::function<std::optional<VelistoAccountConfig>()> accountForRegister;
    // Registers the SIP account again after the user changed its data.
    std::function<void()> registerSIPAccount;
    // Starts the onboarding's IP telephony question from this screen.
    std::function<void(QWidget* from)> showWalkThrough;

    // Asks the PBX to switch do-not-disturb; the completion runs once, on
    // any thread, whether it worked or not.
    std::function<void(bool enabled, std::function<void()> completion)> setDND;
    // Shows a screen in a window of its own.
    std::function<void(QWidget* screen)> openPopover;

    // Asks the PBX for its codecs; the service object stores a changed list
    // in the settings. Nothing without credentials or a REST connection.
    std::function<void()> loadCodecs;
    // Re-applies the codec priorities in the running SIP stack.
    std::function<void()> resetCodecs;

    // ---- the own status screen and call forwarding ----
    // The service object forwarding rules are loaded and saved through.
    std::function<std::shared_ptr<QVServiceManager>()> service;
    // The speed-dial keys as last loaded (empty when none).
    std::function<std::vector<framework::Kurzwahl::Ptr>()> speedDialKeys;
    // The own presence as the presence manager publishes it.
    std::function<platform::CurrentValueSubject<dazererkit::PEPState>&()> ownPepState;
    // The connection states of REST, SIP and chat and their folded state.
    std::function<AppErrorStateStore&()> errorStates;
    // Publishes the own presence through the chat engine; false when no
    // connected chat engine took it.
    std::function<bool(const dazererkit::PEPState&)> updateOwnPEPStatus;
    // Tells the user's other devices that the fixed status changed; the
    // error's text when it could not be sent.
    std::function<std::optional<std::string>()> sendStatusFixedChanged;
    // The default SIP account's registration; the completion runs once, on
    // any thread, with none when there is no account.
    struct SIPAccountState {
        int status = 0;
        std::string statusText;
        bool hasRegistration = false;
    };
    std::function<void(std::function<void(std::optional<SIPAccountState>)>)> defaultAccount;
    // Stops the chat, deletes every chat database and starts the chat
    // again; runs off the main thread.
    std::function<void()> resetChatDatabases;
    // Asks the chat to connect again (the user asked for it).
    std::function<void()> reconnectChat;

    static SettingsLinks& current();
    // The program's own services.
    static SettingsLinks production();
};

}  // namespace app
