#pragma once
// SIP accounts, codecs and mobile-device provisioning ("/api/v1/sip/...").
//
// SipMobileProvisioningResponseDTO carries a SIP password: records have no
// text form on purpose, and neither a record nor its body may be logged.

#include <cstdint>
#include <optional>
#include <string>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

struct SipAccountResponseDTO {
    std::optional<bool> extensionInUse{};
    std::optional<std::string> readableName{};
    std::optional<std::string> userAgent{};
    std::optional<std::string> userName{};
};

struct SipCodecResponseDTO {
    std::string codecName{};
};

// Body of both the provisioning POST and the renaming PUT.
struct SipMobileProvisioningRequestDTO {
    std::string readableName{};
};

struct SipMobileProvisioningResponseDTO {
    SipDeviceModel device{};
    std::string password{};
    std::string readableName{};
    std::int64_t sipTlsPort{};
    std::string sipUrl{};
    bool srtpSupported{};
    bool tlsSupported{};
    std::string userName{};
};

struct SipMobileUpdateReadableNameResponseDTO {
    SipDeviceModel device{};
    std::string readableName{};
};

}  // namespace velisto
