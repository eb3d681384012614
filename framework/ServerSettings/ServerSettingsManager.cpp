/*
 * Synchronises server settings into the local defaults as a chain of asynchronous steps.
 * syncSettings asks for the API version, then for agent data where the server has it, then for the
 * settings; afterSettings applies icons, themes and the value table in that order; finishRun
 * reports missing keys and waits for two closing tasks. A shared Run carries the working values
 * from callback to callback and keeps the manager alive meanwhile. A failed version, agent or
 * settings request ends the run early, and the caller's completion is still called.
 */
#include "framework/ServerSettings/ServerSettingsManager.h"

#include <atomic>

#include "../UserDefaults/FrameworkLog.h"
#include "ServerSettingsValueTable.h"
#include "VelistoRestConnector/AgentControllerRestController.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "VelistoRestConnector/VoiceMailControllerRestController.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/ServerSettings/RestErrorText.h"
#include "framework/ServerSettings/ServerSettingReaders.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace framework {

namespace {

using Settings = std::vector<velisto::ProvisionSettingResponseDTO>;

// The API version from which the server knows call-centre agents.
constexpr std::int64_t kAgentInfoApiVersion = 6;

// Two keys give "[a, b]", none gives "[]".
std::string missingKeysText(const std::vector<VelistoFavoritenKey>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += ", ";
        text += toString(keys[i]);
    }
    return text + "]";
}

// A failed request of the run: its display text, which holds no credential.
void logRunFailure(const velisto::BaseRestControllerError& error) {
    detail::frameworkLog().error(QVServiceManagerError::netServiceError(error).localizedDescription());
}

}  // namespace

// The working values of one run; nothing of it outlives the run.
struct ServerSettingsManager::Run {
    // Held strongly so that callbacks can use the manager even if its creator has dropped it.
    std::shared_ptr<ServerSettingsManager> owner;
    std::shared_ptr<velisto::RestControllerManager> rest;
    std::function<void()> completion;
    Settings settings;
    // Filled from the value table and read only when the run ends, so listeners hear of the change
    // after the closing tasks.
    bool sipSettingsChanged = false;
    std::string pepDefaultMessages;

    void finish() {
        // Empty when the run was started by syncSettings() without arguments.
        if (completion) completion();
    }
};

// Creates the manager inside a shared_ptr, which shared_from_this needs; it throws on an object
// that no shared_ptr owns.
std::shared_ptr<ServerSettingsManager> ServerSettingsManager::create(RestControllerManagerProvider restControllerManager,
                                                                     Environment environment) {
    return std::shared_ptr<ServerSettingsManager>(
        new ServerSettingsManager(std::move(restControllerManager), std::move(environment)));
}

ServerSettingsManager::ServerSettingsManager(RestControllerManagerProvider restControllerManager,
                                             Environment environment)
    : restControllerManager_(std::move(restControllerManager)), environment_(std::move(environment)) {
    // Only members the caller left empty are filled, so a supplied replacement stays in place. The
    // stores are kept as bare addresses and must outlive the manager.
    if (!environment_.defaults) environment_.defaults = &SharedDefaults::shared();
    if (!environment_.contacts) environment_.contacts = &ContactMappingService::shared();
    if (!environment_.themes) environment_.themes = &ThemeManager::shared();
    if (!environment_.restHost) {
        environment_.restHost = []() -> std::optional<std::string> {
            // Looked up on each call, so the host is not fixed at construction.
            auto record = QZKeychain::shared().restUserData(false);
            if (!record) return std::nullopt;
            return record->host();
        };
    }
    if (!environment_.onMain) environment_.onMain = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    if (!environment_.onBackground)
        environment_.onBackground = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
}

std::shared_ptr<velisto::RestControllerManager> ServerSettingsManager::currentRestControllerManager() const {
    // Null both without a provider and when the provider returns none; callers test for it.
    return restControllerManager_ ? restControllerManager_() : nullptr;
}

void ServerSettingsManager::syncSettings() { syncSettings(nullptr); }

void ServerSettingsManager::syncSettings(std::function<void()> completion) {
    auto rest = currentRestControllerManager();
    // Without a manager nothing is requested or stored, but the completion still runs.
    if (!rest) {
        if (completion) completion();
        return;
    }
    auto run = std::make_shared<Run>();
    run->owner = shared_from_this();
    run->rest = rest;
    run->completion = std::move(completion);

    // Last request of the chain, reached from both version branches below.
    auto requestSettings = [run] {
        run->rest->settingsControllerRestController()->getProvisionedSettings(
            velisto::ProvisionSettingModelSettingType::setting,
            [run](velisto::RestResult<Settings> result) {
                if (!result) {
                    logRunFailure(result.error());
                    run->finish();
                    return;
                }
                // The filtered list is what the later steps see, missingKeys included.
                run->settings = detail::filteredSettings(result.value());
                run->owner->afterSettings(run);
            });
    };

    rest->maintainanceControllerRestController()->get(
        [run, requestSettings](velisto::RestResult<velisto::VersionResponseDTO> version) {
            if (!version) {
                logRunFailure(version.error());
                run->finish();
                return;
            }
            // For a server at version 5 the flag becomes false without an agent request; from 6 on
            // the agent's answer decides.
            if (version.value().apiVersion < kAgentInfoApiVersion) {
                run->owner->defaults().callCenterAvailable.setWrappedValue(false);
                requestSettings();
                return;
            }
            run->rest->agentControllerRestController()->getCurrentInfo(
                [run, requestSettings](velisto::RestResult<velisto::AgentInfoDTO> agent) {
                    // On failure callCenterAvailable keeps its earlier value and the settings are
                    // not requested.
                    if (!agent) {
                        logRunFailure(agent.error());
                        run->finish();
                        return;
                    }
                    run->owner->defaults().callCenterAvailable.setWrappedValue(agent.value().agent);
                    requestSettings();
                });
        });
}

void ServerSettingsManager::afterSettings(const std::shared_ptr<Run>& run) {
    updateIconInfos(run->settings);
    // The value table waits in this completion because a theme change goes through onMain and
    // onBackground first; applied straight away, it would overtake that step.
    updateThemeInfos(run->settings, [run] {
        auto& self = *run->owner;
        const auto outcome = detail::applyValueTable(run->settings, self.defaults(), self.contacts());
        run->sipSettingsChanged = outcome.sipSettingsChanged;
        run->pepDefaultMessages = outcome.pepDefaultMessages;
        self.finishRun(run);
    });
}

void ServerSettingsManager::finishRun(const std::shared_ptr<Run>& run) {
    const auto missing = missingKeys(run->settings);
    detail::frameworkLog().error("Missing Setting Value Keys: " + missingKeysText(missing));
    // One event per missing key, carrying the key's name and not a value.
    for (auto key : missing) {
        EventTracker::trackEvent(std::string("SettingsKey_missing_") + rawValue(key),
                                 EventTracker::serverMetaData(environment_.restHost()), EventTracker::Flag::default_);
    }

    // The default status messages and the voicemail check run side by side;
    // the run ends when both have.
    auto pending = std::make_shared<std::atomic<int>>(2);
    auto oneDone = [run, pending] {
        // fetch_sub returns the count before the subtraction: the first task to end sees 2 and
        // leaves, the second sees 1 and goes on. Each task must therefore call oneDone exactly
        // once.
        if (pending->fetch_sub(1) != 1) return;
        if (run->sipSettingsChanged) run->owner->sipSettingsDidChange_.send(SettingsChange{});
        run->finish();
    };
    // The result is ignored, so a failed write of the default messages also counts as done and
    // does not hold up the run.
    loadPEPStatusDefaultMessages(run->pepDefaultMessages, [oneDone](MessagesResult) { oneDone(); });
    checkAvailabilityOfVoiceMail([run, oneDone](bool available) {
        // Stored before oneDone, so the value is in place when the signal and the completion run.
        run->owner->defaults().isVoicemailAvailable.setWrappedValue(available);
        oneDone();
    });
}

// Asks the provider for a manager again instead of using the one held by the run. The completion
// gets false for a missing manager and a failed request as well as for a server that answers no,
// so its caller cannot tell these apart.
void ServerSettingsManager::checkAvailabilityOfVoiceMail(std::function<void(bool)> completion) {
    auto rest = currentRestControllerManager();
    if (!rest) {
        detail::frameworkLog().error("Invalid Server Version");
        completion(false);
        return;
    }
    rest->voiceMailControllerRestController()->getConfigurationAvailable(
        [completion = std::move(completion)](
            velisto::RestResult<velisto::VoiceMailConfigurationAvailabilityResponseDTO> result) {
            if (result) {
                completion(result.value().configurationAvailable);
                return;
            }
            detail::frameworkLog().error("NetServiceerror: " + localizedDescription(result.error()));
            EventTracker::trackEvent(EventTrackerEvent::voicemailFeatureNotAvailable, EventMetadata{},
                                     EventTracker::Flag::no);
            completion(false);
        });
}

}  // namespace framework
