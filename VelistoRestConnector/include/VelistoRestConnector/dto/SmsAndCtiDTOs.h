#pragma once
// Sending an SMS ("/api/v1/sms") and starting a CTI call ("/api/v1/voip/cti-call").

#include <optional>
#include <string>

namespace velisto {

struct SmsSendRequestDTO {
    std::string recipient{};
    std::string text{};
};

struct SmsSendResponseDTO {
    std::optional<bool> sent{};
};

struct VoipCtiCallRequestDTO {
    std::string ownNumber{};
    std::string targetNumber{};
};

struct VoipCtiCallResponseDTO {
    bool success{};
};

}  // namespace velisto
