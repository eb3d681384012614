// The service object's stored login when it becomes readable only after the
// start: the read once the keychain's store has opened, a login a keyring
// shows later, and the start such a login brings about, the same a start
// with a readable login runs.
#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

bool holdsServer(const framework::KeychainLookup<std::shared_ptr<framework::RESTUserData>>& stored) {
    return stored.status == framework::KeychainLookupStatus::found && stored.value && *stored.value &&
           !(*stored.value)->host().empty();
}

}  // namespace

void QVServiceManager::readStoredLoginOffMainThread() {
    log().info("The stored login is read once the keychain has opened");
    loginPending_.send(true);
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    keychain().whenStoreOpened([weakSelf] {
        platform::MainQueue::async([weakSelf] {
            auto opened = weakSelf.lock();
            if (!opened) return;
            // A keyring that answers "no login" would reset the application's
            // settings as the start does, but this late the reset would also
            // take what the launch has written since (its start date among
            // them): the settings are kept, and a later login replaces them.
            const auto stored = opened->keychain().lookupItem<std::shared_ptr<framework::RESTUserData>>(
                framework::QZKeychainKey::restUserData, true);
            if (stored.status == framework::KeychainLookupStatus::notFound)
                opened->log().info("No login in the keyring; the settings of the launch are kept");
            else if (holdsServer(stored))
                opened->loginBecameAvailable(*stored.value);
            else
                opened->configureServerSettings(stored);
            if (stored.status == framework::KeychainLookupStatus::unavailable) {
                opened->readLoginOnceTheKeyringAnswers();
                opened->readLoginOnceTheKeyringUnlocks();
            }
            opened->checkKeychainState();
            opened->updateLoggedIn();
            opened->log().info(std::string("The stored login was read: ") +
                               (opened->loggedIn() ? "logged in" : "no login readable"));
            opened->loginPending_.send(false);
        });
    });
}

void QVServiceManager::readLoginOnceTheKeyringAnswers() {
    keychain().whenStoreAnswersLate(
        readLoginAgainOnMainQueue("The keyring answered after the start: the stored login is read again"));
}

void QVServiceManager::readLoginOnceTheKeyringUnlocks() {
    keychain().whenStoreUnlocked(
        readLoginAgainOnMainQueue("The keyring was unlocked after the start: the stored login is read again"));
}

std::function<void()> QVServiceManager::readLoginAgainOnMainQueue(std::string why) {
    return [weakSelf = weak_from_this(), why = std::move(why), logouts = logouts_.load()] {
        platform::MainQueue::async([weakSelf, why, logouts] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (self->logouts_.load() != logouts) {
                self->log().info("The keyring became readable after a logout: the old login is not read again");
                return;
            }
            self->log().info(why);
            self->readLoginThatBecameReadable();
            self->checkKeychainState();
            self->updateLoggedIn();
        });
    };
}

void QVServiceManager::readLoginThatBecameReadable() {
    if (restControllerManager()) return;
    // The cache holds only what the keychain answered: a read that just
    // found the login is not repeated.
    const auto stored = keychain().lookupItem<std::shared_ptr<framework::RESTUserData>>(
        framework::QZKeychainKey::restUserData, false);
    if (holdsServer(stored) && !restControllerManager()) loginBecameAvailable(*stored.value);
}

bool QVServiceManager::restLoginAwaitsAdoption() {
    if (restControllerManager()) return false;
    const auto rest = keychain().restUserData(false);
    return rest && !rest->host().empty();
}

void QVServiceManager::loginBecameAvailable(const std::shared_ptr<framework::RESTUserData>& login) {
    if (!adoptLogin(login)) return;
    updateLoggedIn();
    if (!loggedIn()) return;
    // Only a step of the start that read no login runs again: one still to
    // come, or one that waited for the keychain's opening, finds this login
    // itself. The chat start refreshes the lists (its opened repository, or
    // its branch without chat), so no refresh is asked for here.
    if (chatStartRecord_.lateLoginNeedsRun()) {
        log().info("The login became readable after the start: the chat starts");
        chatStartup().initializeCacheAndStartupIM([] {});
    }
    if (registrationRecord_.lateLoginNeedsRun()) {
        // The SIP data the keyring now shows are newly loaded ones.
        log().info("The login became readable after the start: the SIP accounts register");
        std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
        env_.background([weakSelf] {
            if (auto self = weakSelf.lock()) self->registerSIPAccount(RegisterAccountReason::loadedSIPData);
        });
    }
}

}  // namespace app
