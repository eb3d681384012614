#include "VelistoRestConnector/SettingsControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<SettingsControllerRestController> SettingsControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<SettingsControllerRestController>(
        new SettingsControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<ProvisionSettingContainerResponseDTO>> SettingsControllerRestController::getProvisioned() {
    return makeAwaitable<ProvisionSettingContainerResponseDTO>(
        [&](auto completion) { getProvisioned(std::move(completion)); });
}

void SettingsControllerRestController::getProvisioned(
    RestCompletion<ProvisionSettingContainerResponseDTO> completion) {
    const auto op = operation(Method::get, "/api/v1/settings/provisioned");
    performDecoded<ProvisionSettingContainerResponseDTO>(
        op, std::move(completion), recordDecoder<ProvisionSettingContainerResponseDTO>());
}

std::future<RestResult<std::vector<ProvisionSettingResponseDTO>>> SettingsControllerRestController::getProvisionedSettings(
    ProvisionSettingModelSettingType settingType) {
    return makeAwaitable<std::vector<ProvisionSettingResponseDTO>>(
        [&](auto completion) { getProvisionedSettings(settingType, std::move(completion)); });
}

void SettingsControllerRestController::getProvisionedSettings(
    ProvisionSettingModelSettingType settingType, RestCompletion<std::vector<ProvisionSettingResponseDTO>> completion) {
    const auto op =
        operation(Method::get, "/api/v1/settings/provisioned/settings/{settingType}", {{"settingType", raw(settingType)}});
    performDecoded<std::vector<ProvisionSettingResponseDTO>>(
        op, std::move(completion), listDecoder<ProvisionSettingResponseDTO>());
}

std::future<RestResult<std::vector<ProvisionSettingResponseDTO>>> SettingsControllerRestController::postProvisionedSettings(
    const ProvisionSettingUpdatesRequestDTO& requestBody, ProvisionSettingModelSettingType settingType) {
    return makeAwaitable<std::vector<ProvisionSettingResponseDTO>>(
        [&](auto completion) { postProvisionedSettings(requestBody, settingType, std::move(completion)); });
}

void SettingsControllerRestController::postProvisionedSettings(
    const ProvisionSettingUpdatesRequestDTO& requestBody, ProvisionSettingModelSettingType settingType, RestCompletion<std::vector<ProvisionSettingResponseDTO>> completion) {
    const auto op = withBody(
        operation(Method::post, "/api/v1/settings/provisioned/settings/{settingType}", {{"settingType", raw(settingType)}}), requestBody);
    performDecoded<std::vector<ProvisionSettingResponseDTO>>(
        op, std::move(completion), listDecoder<ProvisionSettingResponseDTO>());
}

std::future<RestResult<std::vector<ProvisionAwayMessageResponseDTO>>> SettingsControllerRestController::getProvisionedAwayMessages() {
    return makeAwaitable<std::vector<ProvisionAwayMessageResponseDTO>>(
        [&](auto completion) { getProvisionedAwayMessages(std::move(completion)); });
}

void SettingsControllerRestController::getProvisionedAwayMessages(
    RestCompletion<std::vector<ProvisionAwayMessageResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/settings/provisioned/away-messages");
    performDecoded<std::vector<ProvisionAwayMessageResponseDTO>>(
        op, std::move(completion), listDecoder<ProvisionAwayMessageResponseDTO>());
}

std::future<RestResult<std::vector<ProvisionAwayMessageResponseDTO>>> SettingsControllerRestController::postProvisionedAwayMessages(
    const ProvisionAwayMessageUpdatesRequestDTO& requestBody) {
    return makeAwaitable<std::vector<ProvisionAwayMessageResponseDTO>>(
        [&](auto completion) { postProvisionedAwayMessages(requestBody, std::move(completion)); });
}

void SettingsControllerRestController::postProvisionedAwayMessages(
    const ProvisionAwayMessageUpdatesRequestDTO& requestBody, RestCompletion<std::vector<ProvisionAwayMessageResponseDTO>> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/settings/provisioned/away-messages"), requestBody);
    performDecoded<std::vector<ProvisionAwayMessageResponseDTO>>(
        op, std::move(completion), listDecoder<ProvisionAwayMessageResponseDTO>());
}

std::future<RestResult<Unit>> SettingsControllerRestController::deleteProvisionedAwayMessages(
    const std::string& messageName) {
    return makeAwaitable<Unit>(
        [&](auto completion) { deleteProvisionedAwayMessages(messageName, std::move(completion)); });
}

void SettingsControllerRestController::deleteProvisionedAwayMessages(
    const std::string& messageName, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/settings/provisioned/away-messages/{messageName}", {{"messageName", messageName}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> SettingsControllerRestController::getProvisionedQuickDiallings() {
    return makeAwaitable<std::vector<QuickDiallingResponseDTO>>(
        [&](auto completion) { getProvisionedQuickDiallings(std::move(completion)); });
}

void SettingsControllerRestController::getProvisionedQuickDiallings(
    RestCompletion<std::vector<QuickDiallingResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/settings/provisioned/quick-diallings");
    performDecoded<std::vector<QuickDiallingResponseDTO>>(
        op, std::move(completion), listDecoder<QuickDiallingResponseDTO>());
}

std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> SettingsControllerRestController::postProvisionedQuickDiallings(
    const ProvisionedQuickDiallingsRequestDTO& requestBody) {
    return makeAwaitable<std::vector<QuickDiallingResponseDTO>>(
        [&](auto completion) { postProvisionedQuickDiallings(requestBody, std::move(completion)); });
}

void SettingsControllerRestController::postProvisionedQuickDiallings(
    const ProvisionedQuickDiallingsRequestDTO& requestBody, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/settings/provisioned/quick-diallings"), requestBody);
    performDecoded<std::vector<QuickDiallingResponseDTO>>(
        op, std::move(completion), listDecoder<QuickDiallingResponseDTO>());
}

std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> SettingsControllerRestController::getQuickDiallings(
    SipDeviceModel phoneClassifier) {
    return makeAwaitable<std::vector<QuickDiallingResponseDTO>>(
        [&](auto completion) { getQuickDiallings(phoneClassifier, std::move(completion)); });
}

void SettingsControllerRestController::getQuickDiallings(
    SipDeviceModel phoneClassifier, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion) {
    const auto op =
        operation(Method::get, "/api/v1/settings/quick-diallings/{phoneClassifier}", {{"phoneClassifier", raw(phoneClassifier)}});
    performDecoded<std::vector<QuickDiallingResponseDTO>>(
        op, std::move(completion), listDecoder<QuickDiallingResponseDTO>());
}

std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> SettingsControllerRestController::postQuickDiallings(
    const PhoneQuickDiallingsRequestDTO& requestBody, SipDeviceModel phoneClassifier) {
    return makeAwaitable<std::vector<QuickDiallingResponseDTO>>(
        [&](auto completion) { postQuickDiallings(requestBody, phoneClassifier, std::move(completion)); });
}

void SettingsControllerRestController::postQuickDiallings(
    const PhoneQuickDiallingsRequestDTO& requestBody, SipDeviceModel phoneClassifier, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion) {
    const auto op = withBody(
        operation(Method::post, "/api/v1/settings/quick-diallings/{phoneClassifier}", {{"phoneClassifier", raw(phoneClassifier)}}), requestBody);
    performDecoded<std::vector<QuickDiallingResponseDTO>>(
        op, std::move(completion), listDecoder<QuickDiallingResponseDTO>());
}

}  // namespace velisto
