/*
 * Gathers the service calls the settings code depends on into one set of replaceable callables.
 * production() fills the set with lambdas that look up their shared service when invoked, not when
 * the set is built. current() keeps one set for the whole process and hands it out by mutable
 * reference, so replacing a member affects every later call made through it.
 */
#include "app/ViewController/Settings/SettingsLinks.h"

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/LogoutService.h"
#include "framework/Push/DNDPushManager.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "platform/DefaultsSuite.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

SettingsLinks SettingsLinks::production() {
    SettingsLinks links;
    links.defaults = []() -> framework::SharedDefaults& { return framework::SharedDefaults::shared(); };
    links.settingsManager = [] { return QVServiceManager::sharedInstance()->settingsManager(); };
    links.repairDevices = [](ChatEngine::RepairCompletion completion) {
        // Without a message handler the completion is called with notStarted before this call
        // returns, so callers must cope with an immediate answer.
        if (!VelistoMessageHandler::sharedExists()) {
            completion(dazererkit::MessageHandlerError(dazererkit::MessageHandlerError::Case::notStarted));
            return;
        }
        VelistoMessageHandler::shared()->engine().checkAndRepairServerDeviceData(
            {dazererkit::CheckAndRepairTask::checkData, dazererkit::CheckAndRepairTask::rescan}, std::move(completion));
    };
    links.account = [] {
        auto& keychain = framework::QZKeychain::shared();
        Account account;
        // A host keeps its default value when the keychain holds no matching user data; the
        // display name is assigned either way.
        if (auto rpc = keychain.rpcUserData()) account.rpcHost = rpc->host;
        if (auto rest = keychain.restUserData(false)) account.restHost = rest->host();
        account.displayUsername = keychain.displayUsername();
        return account;
    };
    links.ipTelephonyActive = [] { return framework::QZKeychain::shared().ipTelephonyActiveMac(); };
    links.hasValidCredentials = [] { return QVServiceManager::sharedInstance()->hasValidCredentials(); };
    links.accountCheck = [] {
        auto service = QVServiceManager::sharedInstance();
        // The refresh has to come first, as the answer is read from the state it updates.
        service->updateLoggedIn();
        return service->loggedIn();
    };
    links.logout = [](bool deleteMessageDB, std::function<void()> completion) {
        LogoutService::shared().logout(deleteMessageDB, true, std::move(completion));
    };
    links.preferences = [] { return platform::DefaultsSuite::standard(); };
    links.accountForRegister = [] { return QVServiceManager::sharedInstance()->accountForRegister(); };
    links.registerSIPAccount = [] {
        QVServiceManager::sharedInstance()->registerSIPAccount(RegisterAccountReason::userInteractionDataChange);
    };
    links.showWalkThrough = [](QWidget* from) { WalkThroughManager::showWalkThrough(from); };
    links.setDND = [](bool enabled, std::function<void()> completion) {
        // The error is dropped: the completion reports that the attempt has ended, not that it
        // succeeded. It must not be empty, since calling an empty std::function throws.
        QVServiceManager::sharedInstance()->dndPushPanager().setDND(
            enabled, false, [completion](std::optional<framework::DNDPushManagerError>) { completion(); });
    };
    links.openPopover = [](QWidget* screen) { SceneCoordinator::openCustomPopOver(screen); };
    links.loadCodecs = [] {
        auto service = QVServiceManager::sharedInstance();
        // The manager is requested only with valid credentials; without them, or without a
        // manager, nothing is loaded and the caller is not told.
        auto manager = service->hasValidCredentials() ? service->restControllerManager() : nullptr;
        if (!manager) return;
        // The pending request holds the service weakly, so it does not prolong its life; a result
        // arriving after the service is gone is discarded.
        std::weak_ptr<QVServiceManager> weak = service;
        manager->sipControllerRestController()->getCodecs(
            [weak](velisto::RestResult<std::vector<velisto::SipCodecResponseDTO>> result) {
                if (auto alive = weak.lock()) alive->handleCodecListResult(result, [](auto, auto) {});
            });
    };
    // The outcome of the reset is ignored.
    links.resetCodecs = [] { QVServiceManager::sharedInstance()->resetCodecInPJSUA(false, [](CodecChangeResult) {}); };
    return links;
}

SettingsLinks& SettingsLinks::current() {
    // Built on the first call; later calls return the same object with any members replaced since.
    static SettingsLinks links = production();
    return links;
}

}  // namespace app
