/*
 * Builds the service manager's errors and turns them into display text. An error is a case plus,
 * for three cases, a payload: the factories underlying, velistoMessageHandler and netServiceError
 * set both together, and the from overloads route each source error type to one of them. The
 * payload sits behind a shared pointer to const, so copies of an error share it unchanged. The
 * accessors look into the payload by type and give null or nullopt on a mismatch, while
 * localizedDescription goes by the case and relies on the matching payload being there.
 */
#include "framework/ServerSettings/QVServiceManagerError.h"

#include "framework/ServerSettings/RestErrorText.h"

namespace framework {

QVServiceManagerError QVServiceManagerError::underlying(AnyError error) {
    QVServiceManagerError e(Case::underlying);
    // AnyError is itself a variant that can hold a REST error, so the alternative is named
    // outright; such an error stays distinct from one stored by netServiceError.
    e.m_payload = std::make_shared<const Payload>(std::in_place_type<AnyError>, std::move(error));
    return e;
}

QVServiceManagerError QVServiceManagerError::velistoMessageHandler(VelistoMessageHandlerError error) {
    QVServiceManagerError e(Case::velistoMessageHandler);
    e.m_payload = std::make_shared<const Payload>(std::in_place_type<VelistoMessageHandlerError>, std::move(error));
    return e;
}

QVServiceManagerError QVServiceManagerError::netServiceError(velisto::BaseRestControllerError error) {
    QVServiceManagerError e(Case::netServiceError);
    e.m_payload =
        std::make_shared<const Payload>(std::in_place_type<velisto::BaseRestControllerError>, std::move(error));
    return e;
}

QVServiceManagerError QVServiceManagerError::from(VelistoMessageHandlerError error) {
    return velistoMessageHandler(std::move(error));
}

QVServiceManagerError QVServiceManagerError::from(velisto::BaseRestControllerError error) {
    return netServiceError(std::move(error));
}

QVServiceManagerError QVServiceManagerError::from(ForeignError error) {
    // A ForeignError has no case of its own and travels inside AnyError under the underlying case.
    return underlying(AnyError(std::in_place_type<ForeignError>, std::move(error)));
}

const QVServiceManagerError::AnyError* QVServiceManagerError::underlyingValue() const noexcept {
    return m_payload ? std::get_if<AnyError>(m_payload.get()) : nullptr;
}

const VelistoMessageHandlerError* QVServiceManagerError::messageHandlerValue() const noexcept {
    return m_payload ? std::get_if<VelistoMessageHandlerError>(m_payload.get()) : nullptr;
}

// Finds a REST error in either place it can be: directly as the payload, or one level down inside
// AnyError. The caller gets a copy.
std::optional<velisto::BaseRestControllerError> QVServiceManagerError::baseRestError() const {
    if (!m_payload) return std::nullopt;
    if (const auto* rest = std::get_if<velisto::BaseRestControllerError>(m_payload.get())) return *rest;
    if (const auto* any = std::get_if<AnyError>(m_payload.get())) {
        if (const auto* rest = std::get_if<velisto::BaseRestControllerError>(any)) return *rest;
    }
    return std::nullopt;
}

std::string QVServiceManagerError::localizedDescription() const {
    switch (m_case) {
        case Case::underlying: {
            // No null check here: underlying() sets the AnyError payload together with this case.
            const auto& any = *underlyingValue();
            // A REST error of kind unknown reads "Underlying: Unknown Rest Controller error" here
            // and "Rest: Unknown Rest Controller error" under netServiceError.
            if (const auto* rest = std::get_if<velisto::BaseRestControllerError>(&any))
                return "Underlying: " + framework::localizedDescription(*rest);
            // std::get throws if AnyError holds something else, so a new alternative needs its own
            // branch above.
            return "Underlying: " + std::get<ForeignError>(any).localizedDescription();
        }
        case Case::velistoMessageHandler: {
            // The chat engine's own words where it gave some, as a REST
            // failure shows its own message.
            const auto* chat = messageHandlerValue();
            if (const auto* wrapped = chat->wrapped(); wrapped && wrapped->text) return "MessageError: " + *wrapped->text;
            // Reached when nothing is wrapped or the wrapped error has no text; the kind name then
            // fills the generic sentence.
            return "MessageError: " + genericErrorDescription(chat->kindName());
        }
        case Case::netServiceError:
            return "Rest: " + framework::localizedDescription(*baseRestError());
        case Case::noUserData: return "User Not Logged in";
        case Case::appRepostoryNotOpen: return "Message DB not Open";
        case Case::invalidServerVersion: return "InvalidServer Version";
        case Case::invalidApplicationState: return "Invalid Application State";
        case Case::unknown: return "Unknown Error";
        case Case::noTimelineFoundForIdentifier: return "Could not Find Timeline";
        case Case::codingError: return "Coding Error";
        case Case::couldNotGenerateDeviceId: return "Could Not Generate Device ID";
        case Case::couldNotSaveSettingsValueToServer: return "Could not save settings value to server";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn about a new case left out.
    return "Unknown Error";
}

const char* toString(QVServiceManagerError::Case c) noexcept {
    using C = QVServiceManagerError::Case;
    switch (c) {
        case C::underlying: return "underlying";
        case C::velistoMessageHandler: return "velistoMessageHandler";
        case C::netServiceError: return "netServiceError";
        case C::noUserData: return "noUserData";
        case C::appRepostoryNotOpen: return "appRepostoryNotOpen";
        case C::invalidServerVersion: return "invalidServerVersion";
        case C::invalidApplicationState: return "invalidApplicationState";
        case C::unknown: return "unknown";
        case C::noTimelineFoundForIdentifier: return "noTimelineFoundForIdentifier";
        case C::codingError: return "codingError";
        case C::couldNotGenerateDeviceId: return "couldNotGenerateDeviceId";
        case C::couldNotSaveSettingsValueToServer: return "couldNotSaveSettingsValueToServer";
    }
    return "unknown";
}

}  // namespace framework
