#pragma once
// Brings the user's settings that the PBX provisions into the shared
// settings table (syncSettings), asks whether voicemail is configured, and
// writes settings the user changes back to the PBX before storing them
// locally (the update/set operations).
//
// Every operation asks the provider afresh for the REST controller manager
// of the current login; none means nobody is logged in. Operations return
// at once and complete on the thread on which the REST client answers (or
// at once on the caller's thread when there is nothing to ask). A running
// operation keeps the manager alive until it completes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/Result.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "framework/ServerSettings/VelistoFavoritenKey.h"
#include "framework/UserDefaults/SettingEnums/CrashSendSetting.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"
#include "platform/CurrentValueSubject.h"

namespace velisto {
class RestControllerManager;
struct ProvisionSettingResponseDTO;
}  // namespace velisto

namespace framework {

class ContactMappingService;
class SharedDefaults;
class ThemeManager;

// What the manager works on; each unset member means the process's own.
struct ServerSettingsEnvironment {
    SharedDefaults* defaults = nullptr;
    ContactMappingService* contacts = nullptr;
    ThemeManager* themes = nullptr;
    // The host of the stored REST login (cached read), for event metadata.
    std::function<std::optional<std::string>()> restHost;
    // Runs a step on the main thread / on the shared concurrent queue.
    std::function<void(std::function<void()>)> onMain;
    std::function<void(std::function<void()>)> onBackground;
};

class ServerSettingsManager : public std::enable_shared_from_this<ServerSettingsManager> {
public:
    // The empty value sent by sipSettingsDidChange.
    struct SettingsChange {
        bool operator==(const SettingsChange&) const = default;
    };

    using RestControllerManagerProvider = std::function<std::shared_ptr<velisto::RestControllerManager>()>;
    using WriteResult = velisto::Result<velisto::Unit, QVServiceManagerError>;
    using WriteCompletion = std::function<void(WriteResult)>;
    using MessagesResult = velisto::Result<std::vector<std::string>, QVServiceManagerError>;

    using Environment = ServerSettingsEnvironment;

    // Stores the provider; sends and reads nothing.
    static std::shared_ptr<ServerSettingsManager> create(RestControllerManagerProvider restControllerManager,
                                                         Environment environment = {});
    virtual ~ServerSettingsManager() = default;
    ServerSettingsManager(const ServerSettingsManager&) = delete;
    ServerSettingsManager& operator=(const ServerSettingsManager&) = delete;

    // One event after each run that changed a setting the SIP account
    // depends on (sent on the run's thread); the empty value at once on
    // subscription.
    const platform::CurrentValueSubject<SettingsChange>& sipSettingsDidChange() const { return sipSettingsDidChange_; }

    // One synchronisation run; every failure is logged and ends the run.
    virtual void syncSettings();
    virtual void syncSettings(std::function<void()> completion);

    // Whether voicemail is configured for the user; false when it cannot be
    // asked. Calls the completion exactly once; writes no setting.
    virtual void checkAvailabilityOfVoiceMail(std::function<void(bool)> completion);

    // Writes of server-side settings: first to the server, then, after it
    // accepted, to the local setting. Each completes exactly once.
    virtual void update(CrashSendSetting appCenterCrashSetting, WriteCompletion completion);
    virtual void updateStatusFixed(bool statusFixed, WriteCompletion completion);
    virtual void updateDecryptMessagesIniOSExtension(bool decryptMessagesIniOSExtension, WriteCompletion completion);
    virtual void updateEnableSRTP(bool enableSRTP, WriteCompletion completion);
    virtual void updateExp_showInProgressIndicator(bool exp_showInProgressIndicator, WriteCompletion completion);
    virtual void setMirrorOnPhoneToIM(bool mirrorOnPhoneToIM, WriteCompletion completion);
    virtual void setRosterAckSetting(RosterAckSetting rosterAckSetting, WriteCompletion completion);
    // Trimmed and cut or padded to five entries, sent as base64 of their
    // JSON array, then stored.
    virtual void setPEPDEfaultMessages(std::vector<std::string> messages, WriteCompletion completion);

    // The stored default status messages (none stored: empty), five entries.
    virtual std::vector<std::string> currentPepDefaultMessages() const;

    // The server's default status messages (base64 of a JSON array of
    // texts): stored as they are when usable; otherwise the localized
    // defaults are provisioned on the server and stored once it accepted.
    // Delivers the list normalised to five entries, or the write's failure.
    virtual void loadPEPStatusDefaultMessages(const std::string& settingString,
                                              std::function<void(MessagesResult)> completion);

protected:
    ServerSettingsManager(RestControllerManagerProvider restControllerManager, Environment environment);

    // Writes one key with the value type the key travels with. A missing key
    // in the server's answer fails the write unless it is ignored.
    void setSettingsValue(const std::string& value, VelistoFavoritenKey forBackendKey,
                          bool ignoreMissingKeyOnServerError, WriteCompletion completion);

    // The icon and theme keys of a filtered settings list.
    void updateIconInfos(const std::vector<velisto::ProvisionSettingResponseDTO>& settingList);
    void updateThemeInfos(const std::vector<velisto::ProvisionSettingResponseDTO>& settingList,
                          std::function<void()> completion);

    SharedDefaults& defaults() const { return *environment_.defaults; }
    ContactMappingService& contacts() const { return *environment_.contacts; }
    ThemeManager& themes() const { return *environment_.themes; }
    const Environment& environment() const { return environment_; }
    std::shared_ptr<velisto::RestControllerManager> currentRestControllerManager() const;

private:
    struct Run;
    void afterSettings(const std::shared_ptr<Run>& run);
    void finishRun(const std::shared_ptr<Run>& run);

    platform::CurrentValueSubject<SettingsChange> sipSettingsDidChange_{SettingsChange{}};
    RestControllerManagerProvider restControllerManager_;
    Environment environment_;
};

}  // namespace framework
