#pragma once
// Voice mailbox ("/api/v1/voice-mail/...").

#include <cstdint>
#include <optional>
#include <string>

namespace velisto {

struct VoiceMessageResponseDTO {
    std::string callerId{};
    std::string callerName{};
    std::string callerNumber{};
    std::int64_t duration{};
    std::string estimatedEmail{};
    std::string estimatedFullNumber{};
    std::int64_t id{};
    std::int64_t messageNumber{};
    bool newMessage{};
    std::optional<std::string> originTime{};  // "yyyy-MM-dd'T'HH:mm:ss", UTC
    std::optional<std::int64_t> queueId{};
    std::string queueName{};  // required even without a queueId
};

// Sets the read state of one message.
struct VoiceMessageUpdateRequestDTO {
    std::int64_t id{};
    bool read{};
};

struct VoiceMailConfigurationAvailabilityResponseDTO {
    bool configurationAvailable{};
};

}  // namespace velisto
