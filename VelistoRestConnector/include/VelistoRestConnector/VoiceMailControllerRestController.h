#pragma once
// Voice mail: whether it is configured, the messages, a message's audio as
// raw bytes, marking a message read, and deleting it.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/VoicemailDTOs.h"

namespace velisto {

class VoiceMailControllerRestController : public BaseRestController {
public:
    // The limit of a message's audio download (other requests end with
    // their 60-second time-out).
    static constexpr std::chrono::minutes kVoiceMessageDataDeadline{5};

    static std::shared_ptr<VoiceMailControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<VoiceMailConfigurationAvailabilityResponseDTO>> getConfigurationAvailable();
    void getConfigurationAvailable(RestCompletion<VoiceMailConfigurationAvailabilityResponseDTO> completion);

    // A recording's bytes; one over kMaxVoiceMessageBytes fails the download.
    static constexpr std::size_t kMaxVoiceMessageBytes = std::size_t(50) << 20;
    std::future<RestResult<std::string>> getVoiceMessagesData(std::int64_t voiceMessageId);
    void getVoiceMessagesData(std::int64_t voiceMessageId, RestCompletion<std::string> completion);

    std::future<RestResult<Unit>> deleteVoiceMessages(std::int64_t voiceMessageId);
    void deleteVoiceMessages(std::int64_t voiceMessageId, RestCompletion<Unit> completion);

    std::future<RestResult<VoiceMessageResponseDTO>> putVoiceMessages(
        const VoiceMessageUpdateRequestDTO& requestBody, std::int64_t voiceMessageId);
    void putVoiceMessages(
        const VoiceMessageUpdateRequestDTO& requestBody, std::int64_t voiceMessageId, RestCompletion<VoiceMessageResponseDTO> completion);

    std::future<RestResult<std::vector<VoiceMessageResponseDTO>>> getVoiceMessages(
        std::optional<std::int64_t> queueId);
    void getVoiceMessages(
        std::optional<std::int64_t> queueId, RestCompletion<std::vector<VoiceMessageResponseDTO>> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
