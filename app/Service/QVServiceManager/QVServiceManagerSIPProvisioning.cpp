// The service object's SIP provisioning: the SIP data of a device slot from
// the server, IP telephony on the desktop, the withdrawal, the device list
// and the device's readable name on the server.
#include "QVLogging/Logger.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Push/DNDPushManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

std::string provisioningLine(const char* operation, const std::string& text) {
    return std::string("[QVServiceManager+SIP] ") + operation + ": " + text;
}

// New SIP data is registered at once, from the main queue, unless the
// application is in the background.
void registerLoadedSIPDataUnlessInBackground(const std::weak_ptr<QVServiceManager>& weakSelf, const char* operation) {
    platform::MainQueue::async([weakSelf, operation] {
        auto self = weakSelf.lock();
        if (!self || self->environment().applicationState() == platform::AppState::background) return;
        self->environment().logger->info(provisioningLine(operation, "Will now Register Account"));
        self->registerSIPAccount(RegisterAccountReason::loadedSIPData);
    });
}

std::string dashIfAbsent(const std::optional<std::string>& text) { return text ? *text : std::string("-"); }

}  // namespace

void ServiceSIPProvisioning::requestSIPDataInBackground(framework::AccountSuffix suffix) {
    const bool usePush = !owner_.sharedDefaults().dndMode.wrappedValue();
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    owner_.env_.background([weakSelf, suffix, usePush] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->sipProvisioning().requestSIPData(suffix, usePush, [weakSelf](SIPDataResult result) {
            auto strong = weakSelf.lock();
            if (strong && result)
                strong->log().error(provisioningLine("requestSIPDataInBackground(suffix:)",
                                                     "Error in Rerequestin sip data. " + result->message()));
        });
    });
}

void ServiceSIPProvisioning::requestSIPData(framework::AccountSuffix suffix, bool usePush,
                                      std::function<void(SIPDataResult)> completion) {
    static constexpr const char* op = "requestSIPData(suffix:usePush:completion:)";
    owner_.log().info(provisioningLine(op, "Will Request sip Data for " + std::string(framework::rawValue(suffix)) + "."));
    auto manager = owner_.restControllerManager();
    if (!manager) {
        owner_.log().error(provisioningLine(op, "Cannot Request SIPData. no restController (Version:" +
                                             std::to_string(owner_.sharedDefaults().restControllerManagerVersion.wrappedValue()) +
                                             ")"));
        return completion(SIPAccountSelectionError::missingUserData());
    }
    owner_.log().info(provisioningLine(op, "Will request SIP data with Rest Methods"));
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    requestSIPDataREST(manager, suffix, usePush,
                       [weakSelf, completion](velisto::Result<velisto::SipMobileProvisioningResponseDTO,
                                                              framework::QVServiceManagerError> answer) {
                           auto self = weakSelf.lock();
                           if (!self) return completion(SIPAccountSelectionError::missingUserData());
                           if (!answer) {
                               self->log().error(provisioningLine(
                                   op, "error in Requesting SIP User Data " + answer.error().localizedDescription()));
                               return completion(SIPAccountSelectionError::serviceManagerError(answer.error()));
                           }
                           const auto& data = answer.value();
                           self->log().info(provisioningLine(op, "Did Load SIP User data for " + data.userName));
                           // An empty answer is judged before anything is
                           // stored, so it never replaces good SIP data.
                           if (data.password.size() + data.sipUrl.size() + data.userName.size() < 1)
                               return completion(SIPAccountSelectionError::emptyDataReceivedByServer());
                           (void)self->keychain().setSipUserData(
                               framework::SIPUserData(data.sipUrl, data.password, data.userName, data.sipTlsPort));
                           registerLoadedSIPDataUnlessInBackground(weakSelf, op);
                           completion(std::nullopt);
                           self->sipProvisioning().logCurrentAccounts();
                       });
}

void ServiceSIPProvisioning::requestSIPDataREST(
    const std::shared_ptr<velisto::RestControllerManager>& manager, framework::AccountSuffix suffix, bool usePush,
    std::function<void(velisto::Result<velisto::SipMobileProvisioningResponseDTO, framework::QVServiceManagerError>)>
        completion) {
    static constexpr const char* op = "requestSIPDataREST(restControllerManager:suffix:usePush:completion:)";
    velisto::SipMobileProvisioningRequestDTO request{owner_.env_.deviceName()};
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    manager->sipControllerRestController()->postProvisioning(
        request, framework::sipDeviceModel(suffix),
        [weakSelf, manager, suffix, usePush, completion](velisto::RestResult<velisto::SipMobileProvisioningResponseDTO> answer) {
            if (!answer) return completion(framework::QVServiceManagerError::netServiceError(answer.error()));
            auto self = weakSelf.lock();
            if (!self) return completion(framework::QVServiceManagerError::noUserData());
            const auto data = answer.value();
            self->log().info(provisioningLine(op, "Response for requesting SIP Data for account " + data.userName));
            if (!usePush) return completion(data);
            self->log().info(provisioningLine(op, "Using Push. Sending Push Token to Server"));
            auto push = self->env_.dndPushManager ? self->env_.dndPushManager
                                                  : std::make_shared<framework::DNDPushManager>(manager);
            push->sendVOIPTokenViaRest(manager, suffix,
                                       [weakSelf, data, completion, push](std::optional<framework::DNDPushManagerError> error) {
                                           auto strong = weakSelf.lock();
                                           if (!error) {
                                               if (strong)
                                                   strong->log().info(provisioningLine(
                                                       op, "Successfully set push token to server. will call completion "
                                                           "for RequestSIPData"));
                                               return completion(data);
                                           }
                                           if (strong) strong->log().error(provisioningLine(op, "Error for Sending PushToken."));
                                           completion(framework::QVServiceManagerError::from(
                                               framework::ForeignError{"DNDPushManagerError", error->description()}));
                                       });
        });
}

void ServiceSIPProvisioning::enableSIPForMac(std::function<void(SIPDataResult)> completion) {
    static constexpr const char* op = "enableSIPForMac(completion:)";
    (void)owner_.keychain().setIpTelephonyActiveMac(true);
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    owner_.loadAndCacheAuthInfo([weakSelf, completion](velisto::Result<framework::AuthInfo, framework::QVServiceManagerError> info) {
        auto self = weakSelf.lock();
        if (!self) return completion(SIPAccountSelectionError::missingUserData());
        if (!info) {
            (void)self->keychain().setIpTelephonyActiveMac(false);
            return completion(SIPAccountSelectionError::serviceManagerError(info.error()));
        }
        // Empty SIP fields in the authentication info are no SIP data either.
        const auto sip = self->keychain().sipUserDataForMac();
        if (!sip || !sip->isValid()) {
            (void)self->keychain().setIpTelephonyActiveMac(false);
            return completion(SIPAccountSelectionError::emptyDataReceivedByServer());
        }
        registerLoadedSIPDataUnlessInBackground(weakSelf, op);
        completion(std::nullopt);
    });
}

void ServiceSIPProvisioning::removeMobileSipProvisioning(bool justLocal, std::function<void(ServiceResult)> completion) {
    static constexpr const char* op = "removeMobileSipProvisioning(justLocal:completion:)";
    owner_.log().info(provisioningLine(op, "Will remove Mobile SIP Provisioning"));
    owner_.sharedDefaults().dndMode.setWrappedValue(false);
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    auto removeAccounts = [this, weakSelf] {
        owner_.env_.sipLink->removeAllAccounts([weakSelf](sip::Result<void> result) {
            if (auto self = weakSelf.lock())
                self->log().info(provisioningLine(op, std::string("Removing Accounts: ") +
                                                          (result ? "success" : "failure(" + result.error().description() + ")")));
        });
    };
    if (owner_.env_.desktopBuild) {
        // The desktop's SIP data comes with the account information; nothing
        // was provisioned on the server, so nothing is withdrawn there.
        (void)owner_.keychain().setIpTelephonyActiveMac(false);
        removeAccounts();
        return completion(ServiceResult());
    }
    const auto stored = owner_.keychain().sipUserData();
    (void)owner_.keychain().setSipUserData(std::nullopt);
    removeAccounts();
    const auto suffix = stored ? framework::accountSuffixFromAccount(stored->username()) : std::nullopt;
    if (justLocal || !suffix) return completion(ServiceResult());
    auto manager = owner_.restControllerManager();
    if (!manager) return completion(framework::QVServiceManagerError::noUserData());
    manager->sipControllerRestController()->deleteProvisioning(
        framework::sipDeviceModel(*suffix), [completion](velisto::RestResult<velisto::Unit> answer) {
            if (!answer) return completion(framework::QVServiceManagerError::netServiceError(answer.error()));
            completion(ServiceResult());
        });
}

void ServiceSIPProvisioning::updateReadableName(std::function<void(ServiceResult)> completion) {
    static constexpr const char* op = "updateReadableName(completion:)";
    auto current = owner_.restControllerManager();
    auto manager = current ? current->with(velisto::RestControllerVersion::version4) : nullptr;
    if (!manager) {
        owner_.log().info(provisioningLine(op, "Will not Update RedableName. Invalid Server Version"));
        return;
    }
    const auto config = owner_.accountForRegister();
    const auto suffix = config && !config->username.empty()
                            ? framework::accountSuffixFromRawValue(config->username.substr(config->username.size() - 1))
                            : std::nullopt;
    if (!suffix) {
        owner_.log().info(provisioningLine(op, "Will not Update Readable name for SIP Data. No SIP data available"));
        return;
    }
    updateReadableName(owner_.env_.deviceName(), *suffix, manager, std::move(completion));
}

void ServiceSIPProvisioning::updateReadableName(const std::string& deviceName, framework::AccountSuffix suffix,
                                          const std::shared_ptr<velisto::RestControllerManager>& manager,
                                          std::function<void(ServiceResult)> completion) {
    static constexpr const char* op = "updateReadableName(deviceName:suffix:manager:completion:)";
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    manager->sipControllerRestController()->getAccounts(
        [weakSelf, deviceName, suffix, manager, completion](velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>> list) {
            auto self = weakSelf.lock();
            if (!self) return completion(framework::QVServiceManagerError::noUserData());
            if (!list) {
                self->log().error(provisioningLine(op, "Error in Loading SIP Accounts for the readable name " +
                                                           list.error().description()));
                return completion(framework::QVServiceManagerError::from(list.error()));
            }
            std::string names = "[";
            bool taken = false;
            for (std::size_t i = 0; i < list.value().size(); ++i) {
                const auto& readable = list.value()[i].readableName;
                if (i > 0) names += ", ";
                names += readable ? "\"" + *readable + "\"" : std::string("nil");
                if (!taken && readable && readable->find(deviceName) != std::string::npos) taken = true;
            }
            self->log().info(provisioningLine(op, "Readable names on the server: " + names + "]"));
            const std::string bundle = self->env_.bundleName.empty() ? std::string("?") : self->env_.bundleName;
            velisto::SipMobileProvisioningRequestDTO request{taken ? deviceName + " (" + bundle + ")" : deviceName};
            manager->sipControllerRestController()->putProvisioning(
                request, framework::sipDeviceModel(suffix),
                [weakSelf, completion](velisto::RestResult<velisto::SipMobileUpdateReadableNameResponseDTO> answer) {
                    if (!answer) {
                        if (auto strong = weakSelf.lock())
                            strong->log().error(
                                provisioningLine(op, "Error in Updateing Name for SIP " + answer.error().description()));
                        return completion(framework::QVServiceManagerError::netServiceError(answer.error()));
                    }
                    completion(ServiceResult());
                });
        });
}

void ServiceSIPProvisioning::logCurrentAccounts() {
    auto manager = owner_.restControllerManager();
    if (!manager) return;
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    manager->sipControllerRestController()->getAccounts(
        [weakSelf](velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>> list) {
            if (auto strong = weakSelf.lock()) strong->sipProvisioning().logCurrentAccounts(list);
        });
}


void ServiceSIPProvisioning::logCurrentAccounts(const velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>>& result) {
    static constexpr const char* op = "logCurrentAccounts(completion:)";
    if (!result) {
        owner_.log().error(provisioningLine(op, "Error in Loading SIP Accounts: " + result.error().description()));
        return;
    }
    for (const auto& entry : result.value()) {
        owner_.log().verbose(provisioningLine(op, "SIP Entry: Account:" + dashIfAbsent(entry.userName) + " UserAgent: " +
                                               dashIfAbsent(entry.userAgent) + " readableName: " +
                                               dashIfAbsent(entry.readableName) + " extensionInUse: " +
                                               (entry.extensionInUse.value_or(false) ? "true" : "false")));
    }
}

void ServiceSIPProvisioning::requestUserSipAccounts(
    std::function<void(velisto::Result<std::vector<SIPAccountInformation>, framework::QVServiceManagerError>)> completion) {
    static constexpr const char* op = "requestUserSipAccounts(completion:)";
    auto manager = owner_.restControllerManager();
    if (!owner_.hasValidCredentials() || !manager) return completion(framework::QVServiceManagerError::noUserData());
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    manager->sipControllerRestController()->getAccounts(
        [weakSelf, completion](velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>> list) {
            if (!list) return completion(framework::QVServiceManagerError::netServiceError(list.error()));
            std::vector<SIPAccountInformation> accounts;
            std::string printed = "[";
            for (const auto& entry : list.value()) {
                accounts.emplace_back(entry.userAgent, entry.userName, entry.readableName,
                                      entry.extensionInUse.value_or(false));
                if (accounts.size() > 1) printed += ", ";
                printed += accounts.back().debugDescription();
            }
            if (auto self = weakSelf.lock()) self->log().error(provisioningLine(op, "list of sip accounts: " + printed + "]"));
            completion(std::move(accounts));
        });
}

void ServiceSIPProvisioning::availableSIPAccounts(
    bool allowAutomaticSelection,
    std::function<void(std::variant<SIPAccountSelectionResult, SIPAccountSelectionError>)> completion) {
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    requestUserSipAccounts([weakSelf, allowAutomaticSelection, completion](
                               velisto::Result<std::vector<SIPAccountInformation>, framework::QVServiceManagerError> list) {
        if (!list) return completion(SIPAccountSelectionError::serviceManagerError(list.error()));
        auto self = weakSelf.lock();
        if (!self) return completion(SIPAccountSelectionError::missingUserData());
        std::string preference;
        if (self->env_.automaticlyChoosableAccounts) {
            preference = *self->env_.automaticlyChoosableAccounts;
        } else {
            for (char c : framework::Davirazizu::config().automaticlyChoosableAccounts()) preference += c;
        }
        completion(selectSIPAccount(list.value(), allowAutomaticSelection,
                                    self->sharedDefaults().disableAutomaticSIPAccountSelect.wrappedValue(), preference,
                                    self->log()));
    });
}

}  // namespace app
