#include "VelistoRestConnector/VoiceMailControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<VoiceMailControllerRestController> VoiceMailControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<VoiceMailControllerRestController>(
        new VoiceMailControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<VoiceMailConfigurationAvailabilityResponseDTO>> VoiceMailControllerRestController::getConfigurationAvailable() {
    return makeAwaitable<VoiceMailConfigurationAvailabilityResponseDTO>(
        [&](auto completion) { getConfigurationAvailable(std::move(completion)); });
}

void VoiceMailControllerRestController::getConfigurationAvailable(
    RestCompletion<VoiceMailConfigurationAvailabilityResponseDTO> completion) {
    const auto op = operation(Method::get, "/api/v1/voice-mail/configuration-available");
    performDecoded<VoiceMailConfigurationAvailabilityResponseDTO>(
        op, std::move(completion), recordDecoder<VoiceMailConfigurationAvailabilityResponseDTO>());
}

std::future<RestResult<std::string>> VoiceMailControllerRestController::getVoiceMessagesData(
    std::int64_t voiceMessageId) {
    return makeAwaitable<std::string>(
        [&](auto completion) { getVoiceMessagesData(voiceMessageId, std::move(completion)); });
}

void VoiceMailControllerRestController::getVoiceMessagesData(
    std::int64_t voiceMessageId, RestCompletion<std::string> completion) {
    auto op =
        operation(Method::get, "/api/v1/voice-mail/voice-messages/{voiceMessageId}/data", {{"voiceMessageId", decimal(voiceMessageId)}});
    // A recording of several MiB may take longer than a request.
    op.deadline = kVoiceMessageDataDeadline;
    op.maxResponseBytes = kMaxVoiceMessageBytes;
    performRaw(op, std::move(completion));
}

std::future<RestResult<Unit>> VoiceMailControllerRestController::deleteVoiceMessages(std::int64_t voiceMessageId) {
    return makeAwaitable<Unit>([&](auto completion) { deleteVoiceMessages(voiceMessageId, std::move(completion)); });
}

void VoiceMailControllerRestController::deleteVoiceMessages(
    std::int64_t voiceMessageId, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/voice-mail/voice-messages/{voiceMessageId}", {{"voiceMessageId", decimal(voiceMessageId)}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<VoiceMessageResponseDTO>> VoiceMailControllerRestController::putVoiceMessages(
    const VoiceMessageUpdateRequestDTO& requestBody, std::int64_t voiceMessageId) {
    return makeAwaitable<VoiceMessageResponseDTO>(
        [&](auto completion) { putVoiceMessages(requestBody, voiceMessageId, std::move(completion)); });
}

void VoiceMailControllerRestController::putVoiceMessages(
    const VoiceMessageUpdateRequestDTO& requestBody, std::int64_t voiceMessageId, RestCompletion<VoiceMessageResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::put, "/api/v1/voice-mail/voice-messages/{voiceMessageId}", {{"voiceMessageId", decimal(voiceMessageId)}}), requestBody);
    performDecoded<VoiceMessageResponseDTO>(op, std::move(completion), recordDecoder<VoiceMessageResponseDTO>());
}

std::future<RestResult<std::vector<VoiceMessageResponseDTO>>> VoiceMailControllerRestController::getVoiceMessages(
    std::optional<std::int64_t> queueId) {
    return makeAwaitable<std::vector<VoiceMessageResponseDTO>>(
        [&](auto completion) { getVoiceMessages(queueId, std::move(completion)); });
}

void VoiceMailControllerRestController::getVoiceMessages(
    std::optional<std::int64_t> queueId, RestCompletion<std::vector<VoiceMessageResponseDTO>> completion) {
    const auto op =
        operation(Method::get, "/api/v1/voice-mail/voice-messages", {}, QueryItems{{"queueId", queueId ? std::optional<std::string>(decimal(*queueId)) : std::nullopt}});
    performDecoded<std::vector<VoiceMessageResponseDTO>>(
        op, std::move(completion), listDecoder<VoiceMessageResponseDTO>());
}

}  // namespace velisto
