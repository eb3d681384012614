#pragma once
// Push-token registration bodies ("/api/v1/pushtokens/{deviceId}/{pushType}").
// Records are plain values: build them with designated initialisers in
// declared order, code them with RecordCoding.h.

#include <optional>
#include <string>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

// Sent as the body of the registration POST.
struct PushTokenRequestDTO {
    std::string appPushId{};
    std::optional<std::string> omemoDeviceId{};
    std::string pushToken{};
    std::optional<SipDeviceModel> sipDevice{};
};

// Answer of the registration POST; every member optional.
struct PushTokenResponseDTO {
    std::optional<std::string> appPushId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> omemoDeviceId{};
    std::optional<std::string> pushToken{};
    std::optional<PushTokenTypeModel> pushType{};
    std::optional<SipDeviceModel> sipDevice{};
};

}  // namespace velisto
