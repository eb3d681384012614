#pragma once
// The error of the application's service layer. It wraps the REST client's
// error, the chat message handler's error or any other error, and adds the
// service layer's own plain failures. Its display text is what screens and
// log lines show; it never holds a password or a token.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "VelistoRestConnector/BaseRestControllerError.h"
#include "framework/ServerSettings/ForeignError.h"
#include "framework/ServerSettings/VelistoMessageHandlerError.h"

namespace framework {

class QVServiceManagerError {
public:
    enum class Case {
        underlying,
        velistoMessageHandler,
        netServiceError,
        noUserData,
        appRepostoryNotOpen,
        invalidServerVersion,
        invalidApplicationState,
        unknown,
        noTimelineFoundForIdentifier,
        codingError,
        couldNotGenerateDeviceId,
        couldNotSaveSettingsValueToServer,
    };

    // What `underlying` may wrap: a REST error or any foreign error.
    using AnyError = std::variant<velisto::BaseRestControllerError, ForeignError>;

    static QVServiceManagerError underlying(AnyError error);
    static QVServiceManagerError velistoMessageHandler(VelistoMessageHandlerError error);
    static QVServiceManagerError netServiceError(velisto::BaseRestControllerError error);
    static QVServiceManagerError noUserData() { return QVServiceManagerError(Case::noUserData); }
    static QVServiceManagerError appRepostoryNotOpen() { return QVServiceManagerError(Case::appRepostoryNotOpen); }
    static QVServiceManagerError invalidServerVersion() { return QVServiceManagerError(Case::invalidServerVersion); }
    static QVServiceManagerError invalidApplicationState() {
        return QVServiceManagerError(Case::invalidApplicationState);
    }
    static QVServiceManagerError unknown() { return QVServiceManagerError(Case::unknown); }
    static QVServiceManagerError noTimelineFoundForIdentifier() {
        return QVServiceManagerError(Case::noTimelineFoundForIdentifier);
    }
    static QVServiceManagerError codingError() { return QVServiceManagerError(Case::codingError); }
    static QVServiceManagerError couldNotGenerateDeviceId() {
        return QVServiceManagerError(Case::couldNotGenerateDeviceId);
    }
    static QVServiceManagerError couldNotSaveSettingsValueToServer() {
        return QVServiceManagerError(Case::couldNotSaveSettingsValueToServer);
    }

    // Turning an error into a service error keeps its kind; a service error
    // stays as it is, so nothing is wrapped twice.
    static QVServiceManagerError from(const QVServiceManagerError& error) { return error; }
    static QVServiceManagerError from(VelistoMessageHandlerError error);
    static QVServiceManagerError from(velisto::BaseRestControllerError error);
    static QVServiceManagerError from(ForeignError error);

    Case kind() const noexcept { return m_case; }

    const AnyError* underlyingValue() const noexcept;
    const VelistoMessageHandlerError* messageHandlerValue() const noexcept;

    // The REST error inside: the payload of netServiceError, or the wrapped
    // error of underlying when that is a REST error.
    std::optional<velisto::BaseRestControllerError> baseRestError() const;

    // Built on each call.
    std::string localizedDescription() const;
    // Always present; equal to localizedDescription().
    std::optional<std::string> errorDescription() const { return localizedDescription(); }

private:
    explicit QVServiceManagerError(Case c) : m_case(c) {}
    using Payload = std::variant<std::monostate, AnyError, VelistoMessageHandlerError, velisto::BaseRestControllerError>;
    Case m_case;
    std::shared_ptr<const Payload> m_payload;
};

const char* toString(QVServiceManagerError::Case c) noexcept;

}  // namespace framework
