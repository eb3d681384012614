#include "DazErerKit/MessageHandlerError.h"

#include <utility>

namespace dazererkit {

MessageHandlerError MessageHandlerError::withStatusCode(int32_t code)
{
    MessageHandlerError error(Case::withStatusCode);
    error.code_ = code;
    return error;
}

MessageHandlerError MessageHandlerError::underlying(KitError wrapped)
{
    MessageHandlerError error(Case::underlying);
    error.underlying_ = std::make_shared<const KitError>(std::move(wrapped));
    return error;
}

std::optional<int32_t> MessageHandlerError::statusCode() const
{
    if (kind_ != Case::withStatusCode) return std::nullopt;
    return code_;
}

std::string MessageHandlerError::description() const
{
    switch (kind_) {
    case Case::withStatusCode: return "withStatusCode(" + std::to_string(code_) + ")";
    case Case::underlying: {
        // With the underlying error's own words, which name its cause.
        std::string text = underlying_ ? underlying_->domain + " " + std::to_string(underlying_->code) : std::string();
        if (underlying_ && !underlying_->description.empty()) text += ": " + underlying_->description;
        return "underlying(" + text + ")";
    }
    case Case::startUpInProgress: return "startUpInProgress";
    case Case::alreadyStarted: return "alreadyStarted";
    case Case::errorGeneratingHardwareIdentifier: return "errorGeneratingHardwareIdentifier";
    case Case::notStarted: return "notStarted";
    case Case::timeout: return "timeout";
    case Case::authFailed: return "authFailed";
    case Case::missingTask: return "missingTask";
    case Case::dbLockPathNotDefined: return "dbLockPathNotDefined";
    }
    return "unknown";
}

KitError MessageHandlerError::toKitError() const
{
    return KitError{kMessageHandlerErrorDomain, errorNumber(), description()};
}

bool isMessageHandlerError(const KitError& error, MessageHandlerError::Case kind)
{
    return error.domain == kMessageHandlerErrorDomain && error.code == static_cast<int64_t>(kind);
}

}  // namespace dazererkit
