/*
 * Declares the requests for the user's SIP accounts and codecs and for provisioning a device slot,
 * each as a future or with a completion. Accounts and codecs are read without arguments, while the
 * three provisioning requests act on the one slot named by sipDevice. Creating and updating share
 * a request body type but answer with different records.
 */
#pragma once
// The user's SIP accounts and codecs, and the SIP provisioning of the four
// device slots.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/SipProvisioningDTOs.h"

namespace velisto {

class SipControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<SipControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<std::vector<SipAccountResponseDTO>>> getAccounts();
    void getAccounts(RestCompletion<std::vector<SipAccountResponseDTO>> completion);

    std::future<RestResult<std::vector<SipCodecResponseDTO>>> getCodecs();
    void getCodecs(RestCompletion<std::vector<SipCodecResponseDTO>> completion);

    // Success carries only Unit, so the result tells whether the request worked and nothing about
    // the slot's state.
    std::future<RestResult<Unit>> deleteProvisioning(SipDeviceModel sipDevice);
    void deleteProvisioning(SipDeviceModel sipDevice, RestCompletion<Unit> completion);

    std::future<RestResult<SipMobileProvisioningResponseDTO>> postProvisioning(
        const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice);
    void postProvisioning(
        const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice, RestCompletion<SipMobileProvisioningResponseDTO> completion);

    // Takes the same body type as postProvisioning, but the answer is the readable-name record,
    // not the provisioning record; code that handles the POST answer cannot be reused here.
    std::future<RestResult<SipMobileUpdateReadableNameResponseDTO>> putProvisioning(
        const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice);
    void putProvisioning(
        const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice, RestCompletion<SipMobileUpdateReadableNameResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
