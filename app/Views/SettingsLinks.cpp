/*
 * Fills a struct of std::function members with lambdas that reach the program's shared services.
 * The lambdas capture nothing and look their service up when called, so building the struct
 * touches no service and a page gets the state of that moment. Pages go through current(), the one
 * shared struct, while production() makes a fresh one. The links that need the chat test
 * sharedExists() first and answer or return without it.
 */
#include "app/Views/SettingsLinks.h"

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
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "pjsipkit/SIPUserAgent.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "platform/AppState.h"

namespace app {

// Returns a new struct by value, so changing it leaves current() alone. Every member declared in
// the header is set here; one added there needs its lambda too, since calling an empty
// std::function throws std::bad_function_call.
SettingsLinks SettingsLinks::production() {
    SettingsLinks links;
    // The written return type keeps the reference. A deduced one would drop it and return a copy,
    // and pages would write to the wrong object.
    links.defaults = []() -> framework::SharedDefaults& { return framework::SharedDefaults::shared(); };
    links.settingsManager = [] { return QVServiceManager::sharedInstance()->settingsManager(); };
    links.repairDevices = [](ChatEngine::RepairCompletion completion) {
        // Without a running chat the completion runs before this call returns, on the caller's
        // thread, with notStarted.
        if (!VelistoMessageHandler::sharedExists()) {
            completion(dazererkit::MessageHandlerError(dazererkit::MessageHandlerError::Case::notStarted));
            return;
        }
        VelistoMessageHandler::shared()->engine().checkAndRepairServerDeviceData(
            {dazererkit::CheckAndRepairTask::checkData, dazererkit::CheckAndRepairTask::rescan}, std::move(completion));
    };
    // The keychain entries are read one by one, so a missing entry leaves just its own field
    // empty.
    links.account = [] {
        auto& keychain = framework::QZKeychain::shared();
        Account account;
        if (auto rpc = keychain.rpcUserData()) account.rpcHost = rpc->host;
        if (auto rest = keychain.restUserData(false)) account.restHost = rest->host();
        account.displayUsername = keychain.displayUsername();
        return account;
    };
    links.ipTelephonyActive = [] { return framework::QZKeychain::shared().ipTelephonyActiveMac(); };
    links.hasValidCredentials = [] { return QVServiceManager::sharedInstance()->hasValidCredentials(); };
    links.accountCheck = [] {
        auto service = QVServiceManager::sharedInstance();
        // The state is refreshed before it is read; the other way round the answer would be the
        // previous one.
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
        // The error is dropped on purpose of the signature: the completion takes no argument, so
        // the caller learns that the request ended, not how.
        QVServiceManager::sharedInstance()->dndPushPanager().setDND(
            enabled, false, [completion](std::optional<framework::DNDPushManagerError>) { completion(); });
    };
    links.openPopover = [](QWidget* screen) { SceneCoordinator::openCustomPopOver(screen); };
    links.loadCodecs = [] {
        auto service = QVServiceManager::sharedInstance();
        // Without valid credentials the REST manager is not even asked for, and the null pointer
        // ends the call quietly.
        auto manager = service->hasValidCredentials() ? service->restControllerManager() : nullptr;
        if (!manager) return;
        // A pending request must not keep the service alive, so the callback holds it weakly and
        // drops the answer if the service is gone by then.
        std::weak_ptr<QVServiceManager> weak = service;
        manager->sipControllerRestController()->getCodecs(
            [weak](velisto::RestResult<std::vector<velisto::SipCodecResponseDTO>> result) {
                if (auto alive = weak.lock()) alive->handleCodecListResult(result, [](auto, auto) {});
            });
    };
    links.resetCodecs = [] { QVServiceManager::sharedInstance()->resetCodecInPJSUA(false, [](CodecChangeResult) {}); };
    links.service = [] { return QVServiceManager::sharedInstance(); };
    // Reads the cache and loads nothing; an empty cache and an empty key list look the same to the
    // caller.
    links.speedDialKeys = [] { return KurzwahlManager::shared().lastCachedKurzwahl().value_or(KurzwahlManager::Keys{}); };
    links.ownPepState = []() -> platform::CurrentValueSubject<dazererkit::PEPState>& {
        return PEPStateManager::shared().ownPepState;
    };
    links.errorStates = []() -> AppErrorStateStore& { return AppErrorStateStore::shared(); };
    // True means that a connected engine was handed the state, not that a server confirmed it.
    links.updateOwnPEPStatus = [](const dazererkit::PEPState& state) {
        if (!VelistoMessageHandler::sharedExists()) return false;
        auto& engine = VelistoMessageHandler::shared()->engine();
        if (!engine.connected()) return false;
        engine.updateOwnPEPStatus(state);
        return true;
    };
    links.sendStatusFixedChanged = []() -> std::optional<std::string> {
        if (!VelistoMessageHandler::sharedExists()) return std::string("chat not started");
        // The message handler is reachable through this concrete engine class alone, so another
        // engine behind the interface ends in the error text below.
        auto* engine = dynamic_cast<MessageHandlerChatEngine*>(&VelistoMessageHandler::shared()->engine());
        if (!engine) return std::string("no chat engine");
        auto sent = engine->handler()->sendSync(dazererkit::MessageHandler::Command::statusFixedChanged);
        if (!sent) return sent.error().description;
        return std::nullopt;
    };
    // The completion runs once on each path: with none for a missing link, a failed request or an
    // answer without account, else with the account's data.
    links.defaultAccount = [](std::function<void(std::optional<SIPAccountState>)> completion) {
        // Only a SIP layer that runs already is asked; none is started for it.
        auto link = QVServiceManager::sharedInstanceExists() && sip::SIPUserAgent::sharedExists()
                        ? QVServiceManager::sharedInstance()->environment().sipLink
                        : nullptr;
        if (!link) {
            completion(std::nullopt);
            return;
        }
        link->defaultAccount([completion](sip::Result<SIPRegistrationLink::AccountPtr> result) {
            // A failed result is ruled out before value() is read; the second test catches a
            // successful answer that holds no account.
            if (!result || !result.value()) {
                completion(std::nullopt);
                return;
            }
            // Three values are copied into a plain struct, so the page keeps no hold on the SIP
            // account.
            const auto& account = *result.value();
            completion(SIPAccountState{account.status(), account.statusText(), account.hasRegistration()});
        });
    };
    links.resetChatDatabases = [] {
        auto service = QVServiceManager::sharedInstance();
        // Nothing may hold a chat database open while it is deleted.
        if (auto chat = service->chatService()) chat->engine().logOffFromChat("", false);
        // The engine logs off before its store is closed, so it is not still logged on over a
        // closed store. Either object may be missing, and the deletion goes ahead regardless.
        if (auto store = service->environment().chatService) store->closeStore();
        framework::ChatDatabasePaths::removeAllDatabases();
        // Comes last, because the started chat opens databases again.
        service->chatStartup().startIM(false, platform::AppState::active, false, [](QVServiceManager::ServiceResult) {});
    };
    links.reconnectChat = [] {
        if (!VelistoMessageHandler::sharedExists()) return;
        auto chat = VelistoMessageHandler::shared();
        // The wanted state is set to connected before the new attempt is scheduled.
        chat->update(VelistoMessageHandler::TargetConnectionState::connected, true, [] {});
        chat->scheduleReReconnect();
    };
    return links;
}

// The struct is built on the first call and lives until the program ends. Callers get a reference
// to it, so a replaced member holds for later callers until it is put back.
SettingsLinks& SettingsLinks::current() {
    static SettingsLinks links = production();
    return links;
}

}  // namespace app
