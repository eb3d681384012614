#include "QVLogging/Logger.h"
#include "VelistoRestConnector/AuthenticationInfoControllerRestController.h"
#include "app/Service/AuthInfoConversion.h"
#include "app/Service/QVServiceManager/NetworkInfoManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/SIPUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

void QVServiceManager::updateAuthInfo(std::optional<framework::AuthInfo> info) {
    (void)keychain().setAuthInfo(info);
    {
        std::lock_guard lock(mutex_);
        authInfo_ = info;
    }
    log().warning("Update Auth Info");
    // The network is judged by the routes to the login's servers.
    if (info && !env_.startNetworkMonitoring) networkInfoManager().watchServers();
    if (info) {
        fingerprints_->saltedPrint(log(), "Auth Info imServer", info->imServer);
        fingerprints_->saltedPrint(log(), "Auth Info IMPassword", info->sipPassword);
        fingerprints_->saltedPrint(log(), "Auth Info imUserName", info->imUserName);
    } else {
        log().warning("Remove Auth Info. New Value = nil");
    }
}

std::optional<framework::AuthInfo> QVServiceManager::currentAuthInfo() {
    {
        std::lock_guard lock(mutex_);
        if (authInfo_) return authInfo_;
    }
    if (auto stored = keychain().authInfo()) {
        std::lock_guard lock(mutex_);
        authInfo_ = stored;
        return stored;
    }
    if (hasValidCredentials() && restControllerManager()) loadAndCacheAuthInfo([](auto) {});
    return std::nullopt;
}

void QVServiceManager::loadAndCacheAuthInfo(AuthInfoCompletion completion) {
    if (!hasValidCredentials()) return completion(framework::QVServiceManagerError::noUserData());
    auto manager = restControllerManager();
    if (!manager) return completion(framework::QVServiceManagerError::noUserData());
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    manager->authenticationInfoControllerRestController()->get(
        [weakSelf, completion](velisto::RestResult<velisto::AuthenticationInfoResponseDTO> answer) {
            auto self = weakSelf.lock();
            if (!self) return completion(framework::QVServiceManagerError::noUserData());
            if (!answer) {
                self->log().error("Error in Loading Auth Info via REST " + answer.error().description());
                return completion(framework::QVServiceManagerError::netServiceError(answer.error()));
            }
            auto [info, chat] = convertAuthInfo(answer.value(), *self->fingerprints_, self->log());
            self->updateAuthInfo(info);
            auto& keychain = self->keychain();
            (void)keychain.setAccountName(info.sipUserName);
            (void)keychain.setImUserData(std::make_shared<framework::IMUserData>(std::move(chat)));
            const auto password = keychain.userPassword();
            if (!password || password->empty()) (void)keychain.setUserPassword(info.sipPassword);
            completion(std::move(info));
        });
}

void QVServiceManager::checkKeychainState() {
    if (env_.desktopBuild) {
        if (auto sip = keychain().sipUserDataForMac()) {
            log().error(std::string("MAC: Sip User Data Available. Valid: ") + (sip->isValid() ? "true" : "false"));
        } else {
            log().error("MAC: No SIP User data Avaialble");
        }
    } else if (auto sip = keychain().sipUserData()) {
        log().error(std::string("Sip User Data Available. Valid: ") + (sip->isValid() ? "true" : "false"));
    } else {
        log().error("No SIP User data Avaialble");
    }

    auto defaults = env_.sharedDefaults;
    framework::ChatStartSettings settings;
    settings.isChatDisabled = [defaults] { return defaults->isChatDisabled(); };
    settings.preferedVerbosityLevel = [defaults] { return defaults->preferedVerbosityLevel.wrappedValue(); };
    using Case = framework::SetupDataLoadingResult::Case;
    switch (keychain().imSetupData(false, settings).kind()) {
        case Case::success: log().error("Could Load IM Setup Data"); break;
        case Case::missingUserData: log().error("No IMData: missingUserData"); break;
        case Case::missingDBKey: log().error("No IMData: missingDBKey"); break;
        case Case::missingDBKeyExistingRepositoryies: log().error("No IMData: missingDBKeyExistingRepositoryies"); break;
        case Case::chatDisabled: log().error("No IMData: chat disabled"); break;
        case Case::keychainUnavailable: log().error("No IMData: keychain unavailable"); break;
    }
}

}  // namespace app
