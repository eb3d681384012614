/*
 * Runs a logout as a chain of callbacks: server steps first, then the local clean-up. A step logs
 * its failure or ignores it and still calls the next, so an unreachable server does not leave the
 * old login on the computer. Without a session the push token and OAuth token steps are left out.
 * The callbacks hold the service manager by shared pointer but this object by plain `this`, so it
 * must live until the local steps have run.
 */
#include "app/Service/LogoutService.h"

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "app/Service/ServerKind.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

LogoutService& LogoutService::shared() {
    // Allocated and not deleted, so callbacks still pending while the program ends find the object
    // alive.
    static LogoutService* instance = new LogoutService(Options{});
    return *instance;
}

LogoutService::LogoutService(Options options) : options_(std::move(options)) {
    // The default is a function and not a stored pointer, so the manager is looked up at the time
    // of each logout.
    if (!options_.service) options_.service = [] { return QVServiceManager::sharedInstance(); };
    if (!options_.removeDazErerDBs) options_.removeDazErerDBs = &framework::ChatDatabasePaths::removeDazErerDBs;
    if (!options_.after) {
        options_.after = [](std::chrono::milliseconds delay, std::function<void()> work) {
            platform::MainQueue::asyncAfter(delay, std::move(work));
        };
    }
}

void LogoutService::logout(bool deleteMessageDB, bool hasSession, std::function<void()> completion) {
    auto service = options_.service();
    service->environment().background([this, service, deleteMessageDB, hasSession, completion = std::move(completion)] {
        // The chat user's name is read now because resetValues() clears the keychain entry later,
        // while shutting down the chat and deleting its databases still need the name. It stays
        // empty when there is no chat user.
        auto chatUser = service->environment().keychain->imUserData();
        std::optional<std::string> currentIMUser;
        if (chatUser) currentIMUser = chatUser->username;
        logoutAndResetValues(deleteMessageDB, currentIMUser, hasSession, completion);
    });
}

void LogoutService::logoutAndResetValues(bool deleteMessageDB, std::optional<std::string> currentIMUser,
                                         bool hasSession, std::function<void()> completion) {
    auto service = options_.service();
    auto& log = *service->environment().logger;
    log.severe(std::string("Will Execute Logout. DeleteMessageDB: ") + (deleteMessageDB ? "true" : "false"));
    log.info("->");
    // The server steps run one after the other and each is awaited; the
    // local steps follow whatever the server answered.
    auto local = [this, service, deleteMessageDB, currentIMUser, completion = std::move(completion)] {
        finishLocally(service, deleteMessageDB, currentIMUser, completion);
    };
    // The second argument makes the SIP removal local when there is no session. With one, the
    // order is SIP provisioning, push token, OAuth token, local steps; the token goes last, after
    // the other requests to the server.
    freeSip(service, !hasSession, [this, service, hasSession, local] {
        if (!hasSession) return local();
        clearPushToken(service, [this, service, local] { deleteOAuthToken(service, local); });
    });
}

void LogoutService::finishLocally(const std::shared_ptr<QVServiceManager>& service, bool deleteMessageDB,
                                  const std::optional<std::string>& currentIMUser, std::function<void()> completion) {
    // The order matters: the chat is shut down before its store is closed, and the database files
    // are deleted once nothing here holds the store open.
    resetValues(*service);
    shutdownIM(*service, deleteMessageDB, currentIMUser);
    shutdownDB(*service);
    if (deleteMessageDB) deleteDB(*service, currentIMUser);
    // The subject, not the service: the flag may be set after a short-lived
    // logout service is gone.
    options_.after(kDidLogoutDelay, [flag = didLogout_] { flag.send(true); });
    service->environment().logger->info("<-");
    // Called without waiting for the delayed flag, so a caller must not expect didLogout_ to be
    // set yet. An empty completion is allowed.
    if (completion) completion();
}

void LogoutService::freeSip(const std::shared_ptr<QVServiceManager>& service, bool justLocal,
                            std::function<void()> next) {
    auto& log = *service->environment().logger;
    log.info("->");
    // The desktop build goes by a flag in the keychain, other builds by whether there is an
    // account to register. Both must be asked before resetValues() clears the login.
    const bool provisioned = service->environment().desktopBuild
                                 ? service->environment().keychain->ipTelephonyActiveMac()
                                 : service->accountForRegister().has_value();
    if (!provisioned) {
        log.info("<-");
        // With nothing provisioned the chain goes on directly, in the same call.
        return next();
    }
    auto logger = service->environment().logger;
    // The callback captures the logger and the next step but not this object. A failed removal is
    // logged and the logout continues.
    service->sipProvisioning().removeMobileSipProvisioning(justLocal, [logger, next = std::move(next)](QVServiceManager::ServiceResult result) {
        if (!result.ok()) logger->error(result.error().localizedDescription());
        logger->info("<-");
        next();
    });
}

void LogoutService::clearPushToken(const std::shared_ptr<QVServiceManager>& service, std::function<void()> next) {
    auto logger = service->environment().logger;
    logger->info("->");
    // Covers the token types the app uses in one request; its error, if there is one, is logged
    // and does not stop the chain.
    service->dndPushPanager().removePushToken(
        framework::DNDPushManager::allTokenTypesUsedByApp(),
        [logger, next = std::move(next)](std::optional<framework::DNDPushManagerError> error) {
            if (error) logger->error(error->description());
            logger->info("<-");
            next();
        });
}

void LogoutService::deleteOAuthToken(const std::shared_ptr<QVServiceManager>& service, std::function<void()> next) {
    auto logger = service->environment().logger;
    logger->info("->");
    auto manager = service->restControllerManager();
    // With no REST manager there is nothing to send the request through, so this step counts as
    // done.
    if (!manager) {
        logger->info("<-");
        return next();
    }
    // The result is unnamed on purpose: whether or not the server accepted the deletion, the local
    // login is removed next.
    manager->deleteToken([logger, next = std::move(next)](velisto::RestResult<velisto::Unit>) {
        logger->info("<-");
        next();
    });
}

// Clears persistent entries first, then the copies held in memory. The reverse order would let
// something reload the old login from the keychain in between.
void LogoutService::resetValues(QVServiceManager& service) {
    const auto& env = service.environment();
    auto& log = *env.logger;
    log.info("->");
    log.verbose("Will Now Reset Keychain Entries");
    // The results of the writes below are discarded, so one entry that cannot be written does not
    // keep the others from being cleared. The migration mark is the exception among them: it is
    // set to true, not emptied.
    auto& keychain = *env.keychain;
    (void)keychain.setSipUserData(std::nullopt);
    (void)keychain.updateRestUserData(nullptr);
    (void)keychain.setRpcUserData(nullptr);
    (void)keychain.setImUserData(nullptr);
    (void)keychain.setAuthInfo(std::nullopt);
    (void)keychain.setUserPassword(std::nullopt);
    (void)keychain.setDisplayUsername(std::nullopt);
    (void)keychain.setKeychainMigrationCompleted(true);
    // Back to the neutral kind, so the next login does not start from the previous server's.
    writeServerKind(*env.standardDefaults, ServerKind::other);

    auto& settings = *env.sharedDefaults;
    settings.enableFixedStatusFeature.setWrappedValue(false);
    // Both dates move to the present, so a later date stored before no longer lies ahead.
    settings.ignoreContactsPermissionUntil.setWrappedValue(framework::Date::now());
    settings.ignoreNotificationsPermissionUntil.setWrappedValue(framework::Date::now());
    settings.themeIdentifier.setWrappedValue(framework::DavirazizuThemes::buildTimeDefault()->id);

    // From here the calls work on the service itself. They follow the clearing above, so whatever
    // they read from the keychain or settings is already the logged-out state.
    service.kurzwahlManager().setLastCachedKurzwahl(std::nullopt);
    service.configureServerSettings();
    service.registerSIPAccount(RegisterAccountReason::unregister);
    // The chat service is optional, here and in the two shutdown steps.
    if (env.chatService) env.chatService->resetCachedLists();
    // Nothing of the old login stays in memory: a revoked token must not
    // be sent again, nor the old user's info answered.
    service.forgetLogin();
    // After the login is forgotten: until then an answer of the server's
    // version (the start-up asks for it) could still store it again.
    settings.restControllerManagerVersion.setWrappedValue(0);
    // The index is built up in memory from the old user's contacts, so it is reset along with the
    // login.
    service.contactIndex().resetForLogout();
    log.verbose("did Reset Keychain Entries");
    log.info("<-");
}

void LogoutService::shutdownIM(QVServiceManager& service, bool deleteMessageDB,
                               const std::optional<std::string>& currentIMUser) {
    auto& log = *service.environment().logger;
    log.info("->");
    if (auto chat = service.environment().chatService) {
        // With deletion the chat is also told whose data to remove, by the name saved before the
        // reset. Otherwise it is just shut down and its data stays for the next login.
        if (deleteMessageDB) {
            chat->shutdownImAndRemove(currentIMUser, true);
        } else {
            chat->shutdownIM();
        }
    }
    log.info("<-");
}

void LogoutService::shutdownDB(QVServiceManager& service) {
    auto& log = *service.environment().logger;
    log.info("->");
    // Done whether or not the messages are to be deleted; deleteDB() relies on the store being
    // closed by then.
    if (auto chat = service.environment().chatService) chat->closeStore();
    log.info("<-");
}

void LogoutService::deleteDB(QVServiceManager& service, const std::optional<std::string>& currentIMUser) {
    auto& log = *service.environment().logger;
    log.info("->");
    // Goes through the option, which by default is the function of ChatDatabasePaths. The name may
    // be empty here, when no chat user was stored.
    options_.removeDazErerDBs(currentIMUser, true, true);
    log.info("<-");
}

}  // namespace app
