/*
 * Declares the typed requests that read and change what is provisioned for the user: settings,
 * away messages and quick diallings. Each request comes in two overloads, one returning a future
 * of a RestResult and one taking a completion for the same answer type. The getters return either
 * the whole set in one container or one list at a time. Each post answers with the same list type
 * as its getter, so a caller can handle both with one piece of code. Quick diallings exist here in
 * two scopes, with and without a device slot.
 */
#pragma once
// Provisioned settings, away messages and quick diallings of the user, and
// the quick diallings of one device slot.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"

namespace velisto {

class SettingsControllerRestController : public BaseRestController {
public:
    // Without a pinning argument the controller is built with nullopt, and without transport
    // options with default-constructed ones. The shared pointer makes the caller a co-owner.
    static std::shared_ptr<SettingsControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    // The container holds five lists in one answer: settings, hotkeys, connectors, away messages
    // and quick diallings.
    std::future<RestResult<ProvisionSettingContainerResponseDTO>> getProvisioned();
    void getProvisioned(RestCompletion<ProvisionSettingContainerResponseDTO> completion);

    // The answer's records have no member that tells a setting from a hotkey or a connector, so
    // the caller has to remember which settingType it asked for.
    std::future<RestResult<std::vector<ProvisionSettingResponseDTO>>> getProvisionedSettings(
        ProvisionSettingModelSettingType settingType);
    void getProvisionedSettings(
        ProvisionSettingModelSettingType settingType, RestCompletion<std::vector<ProvisionSettingResponseDTO>> completion);

    // The body does not say which kind its entries are; settingType alone does, for the whole
    // list. Changes to one hotkey and one connector therefore take two calls.
    std::future<RestResult<std::vector<ProvisionSettingResponseDTO>>> postProvisionedSettings(
        const ProvisionSettingUpdatesRequestDTO& requestBody, ProvisionSettingModelSettingType settingType);
    void postProvisionedSettings(
        const ProvisionSettingUpdatesRequestDTO& requestBody, ProvisionSettingModelSettingType settingType, RestCompletion<std::vector<ProvisionSettingResponseDTO>> completion);

    std::future<RestResult<std::vector<ProvisionAwayMessageResponseDTO>>> getProvisionedAwayMessages();
    void getProvisionedAwayMessages(RestCompletion<std::vector<ProvisionAwayMessageResponseDTO>> completion);

    std::future<RestResult<std::vector<ProvisionAwayMessageResponseDTO>>> postProvisionedAwayMessages(
        const ProvisionAwayMessageUpdatesRequestDTO& requestBody);
    void postProvisionedAwayMessages(
        const ProvisionAwayMessageUpdatesRequestDTO& requestBody, RestCompletion<std::vector<ProvisionAwayMessageResponseDTO>> completion);

    // The key is the message's name, not the numeric id that the response records also carry.
    std::future<RestResult<Unit>> deleteProvisionedAwayMessages(const std::string& messageName);
    void deleteProvisionedAwayMessages(const std::string& messageName, RestCompletion<Unit> completion);

    std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> getProvisionedQuickDiallings();
    void getProvisionedQuickDiallings(RestCompletion<std::vector<QuickDiallingResponseDTO>> completion);

    std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> postProvisionedQuickDiallings(
        const ProvisionedQuickDiallingsRequestDTO& requestBody);
    void postProvisionedQuickDiallings(
        const ProvisionedQuickDiallingsRequestDTO& requestBody, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion);

    // Takes one of the four slots, phonea to phoned, so reading all slots takes four calls.
    std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> getQuickDiallings(SipDeviceModel phoneClassifier);
    void getQuickDiallings(
        SipDeviceModel phoneClassifier, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion);

    // The body type differs from the one postProvisionedQuickDiallings takes, so the compiler
    // rejects a body built for the other scope.
    std::future<RestResult<std::vector<QuickDiallingResponseDTO>>> postQuickDiallings(
        const PhoneQuickDiallingsRequestDTO& requestBody, SipDeviceModel phoneClassifier);
    void postQuickDiallings(
        const PhoneQuickDiallingsRequestDTO& requestBody, SipDeviceModel phoneClassifier, RestCompletion<std::vector<QuickDiallingResponseDTO>> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
