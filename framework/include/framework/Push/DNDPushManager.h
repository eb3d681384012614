#pragma once
// Keeps this device's push-token registry on the PBX in line with the
// do-not-disturb switch and with whether chat is enabled, and switches
// do-not-disturb itself.
//
// Every completion is called exactly once, with no error on success: on the
// calling thread for failures found before any request, otherwise on the
// thread the REST facade delivers on. The application token leaves through
// the scheduler (the main queue) after its delay.
//
// This is the desktop build: `setDND` changes the setting only and sends
// nothing. Calls of `setDND` are serialised, so the last request wins.
// No push reaches a desktop, so the cached tokens stay empty in the program.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestControllerError.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "framework/Intents/StatusIntents.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/Watch/WatchExchange.h"

namespace velisto {
class RestControllerManager;
}

namespace framework {

class SharedDefaults;
class DavirazizuConfig;

struct DNDPushManagerError {
    enum class Case { netServiceError, noUserData, invalidApplicationState, couldNotAccessDeviceID, invalidServerVersion };
    Case kind;
    // The REST error of `netServiceError`, unchanged.
    std::optional<velisto::BaseRestControllerError> restError;

    std::string description() const;
    bool operator==(const DNDPushManagerError& other) const {
        return kind == other.kind && description() == other.description();
    }
};

// The SIP device model of an account suffix's letter.
velisto::SipDeviceModel sipDeviceModel(AccountSuffix suffix);

class DNDPushManager {
public:
    using Completion = std::function<void(std::optional<DNDPushManagerError>)>;
    using Facade = std::shared_ptr<velisto::RestControllerManager>;

    // What the manager reads and where it schedules; the defaults are the
    // process's settings, keychain, edition and main queue.
    struct Environment {
        SharedDefaults* defaults = nullptr;
        const DavirazizuConfig* config = nullptr;
        std::function<std::optional<AccountSuffix>()> sipSuffix;
        // Runs `work` after `delay` (the main queue in the program).
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
        // Donates a do-not-disturb change as an outgoing interaction; the
        // error text on failure. The desktop has no assistant.
        std::function<std::optional<std::string>(const DNDChangeIntent&)> donate;
    };

    static const std::vector<velisto::PushTokenTypeModel>& allTokenTypesUsedByApp();

    explicit DNDPushManager(Facade restControllerManager = nullptr);
    DNDPushManager(Facade restControllerManager, Environment environment);

    Facade restControllerManager() const;
    void setRestControllerManager(Facade facade);

    void registerCurrentAppPushTokenConsideringDNDAndEnabledChat(double sanityInterval, Completion completion);
    void registerAppPushToken(const std::string& token, double sanityInterval, Completion completion);
    void removePushToken(velisto::PushTokenTypeModel pushType, Completion completion);
    // Deletes the types one after another; each failure is logged, and the
    // whole always succeeds (logout must not be held up by the server).
    void removePushToken(const std::vector<velisto::PushTokenTypeModel>& pushTypes, Completion completion);
    std::optional<WatchPushTokenInfo> watchPushInfo() const;
    // The cached VoIP token is sent, not `token`.
    void updateVoipPushToken(const std::optional<std::string>& token, Completion completion = {});
    void sendVOIPTokenViaRest(const Facade& facade, AccountSuffix suffix, Completion completion);
    void setDND(bool enabled, bool doDonate, Completion completion);

private:
    void removeAll(std::shared_ptr<std::vector<velisto::PushTokenTypeModel>> types, std::size_t next,
                   Completion completion);
    std::optional<std::string> deviceIdentifier() const;

    Environment env_;
    mutable std::mutex mutex_;
    Facade facade_;
    std::mutex dndMutex_;
};

}  // namespace framework
