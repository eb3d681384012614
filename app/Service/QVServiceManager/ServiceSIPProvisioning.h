#pragma once
// The service object's SIP provisioning: the SIP data of a device slot from
// the server (with the push token), IP telephony on the desktop, the
// withdrawal, the user's SIP accounts with the automatic selection, and the
// device's readable name on the server. New SIP data is registered at once
// unless the application is in the background. The service object owns it
// and reaches it through sipProvisioning().

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/Result.h"
#include "VelistoRestConnector/dto/SipProvisioningDTOs.h"
#include "app/Service/SIPAccountSelection.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/ServerSettings/QVServiceManagerError.h"

namespace velisto {
class RestControllerManager;
}

namespace app {

class QVServiceManager;

class ServiceSIPProvisioning {
public:
    using SIPDataResult = std::optional<SIPAccountSelectionError>;  // none: success
    using ServiceResult = velisto::Result<velisto::Unit, framework::QVServiceManagerError>;
    using SIPAccountsResult = velisto::Result<std::vector<SIPAccountInformation>, framework::QVServiceManagerError>;
    using ProvisioningResult =
        velisto::Result<velisto::SipMobileProvisioningResponseDTO, framework::QVServiceManagerError>;

    // `owner` outlives this object (it holds it).
    explicit ServiceSIPProvisioning(QVServiceManager& owner) : owner_(owner) {}
    ServiceSIPProvisioning(const ServiceSIPProvisioning&) = delete;
    ServiceSIPProvisioning& operator=(const ServiceSIPProvisioning&) = delete;

    // The user's SIP accounts and, by the selection rules, the one to use.
    void availableSIPAccounts(
        bool allowAutomaticSelection,
        std::function<void(std::variant<SIPAccountSelectionResult, SIPAccountSelectionError>)> completion);
    // The user's SIP accounts; noUserData without a login or REST manager.
    void requestUserSipAccounts(std::function<void(SIPAccountsResult)> completion);
    // Provisions the device slot `suffix` and stores its SIP data; an empty
    // answer is refused before anything is stored.
    void requestSIPData(framework::AccountSuffix suffix, bool usePush, std::function<void(SIPDataResult)> completion);
    // On a background queue; with push unless do-not-disturb is on.
    void requestSIPDataInBackground(framework::AccountSuffix suffix);
    void requestSIPDataREST(const std::shared_ptr<velisto::RestControllerManager>& manager,
                            framework::AccountSuffix suffix, bool usePush,
                            std::function<void(ProvisioningResult)> completion);
    // IP telephony on the desktop: its SIP data come with the authentication info.
    void enableSIPForMac(std::function<void(SIPDataResult)> completion);
    // Forgets the SIP data and accounts; unless `justLocal`, the server's
    // provisioning is withdrawn too (never on the desktop).
    void removeMobileSipProvisioning(bool justLocal, std::function<void(ServiceResult)> completion);
    void updateReadableName(std::function<void(ServiceResult)> completion);
    void updateReadableName(const std::string& deviceName, framework::AccountSuffix suffix,
                            const std::shared_ptr<velisto::RestControllerManager>& manager,
                            std::function<void(ServiceResult)> completion);
    void logCurrentAccounts(const velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>>& result);
    // Asks the PBX for the user's SIP accounts and logs the answer (nothing without a login).
    void logCurrentAccounts();

private:
    QVServiceManager& owner_;
};

}  // namespace app
