#pragma once
// The one error of the chat engine's own operations. As a module error
// (KitError) its domain is "DazErerKit.MessageHandlerError" and its code the
// case's position (withStatusCode 0 .. dbLockPathNotDefined 9); the
// description is the text form: the case name, with the payload in
// parentheses for withStatusCode and underlying.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DazErerKit/KitError.h"

namespace dazererkit {

inline constexpr const char* kMessageHandlerErrorDomain = "DazErerKit.MessageHandlerError";

class MessageHandlerError {
public:
    enum class Case : int64_t {
        withStatusCode = 0,
        underlying = 1,
        startUpInProgress = 2,
        alreadyStarted = 3,
        errorGeneratingHardwareIdentifier = 4,
        notStarted = 5,
        timeout = 6,
        authFailed = 7,
        missingTask = 8,
        dbLockPathNotDefined = 9,
    };

    // A case without payload; for the two others use the factories.
    explicit MessageHandlerError(Case kind) : kind_(kind) {}
    static MessageHandlerError withStatusCode(int32_t code);
    static MessageHandlerError underlying(KitError error);

    Case kind() const { return kind_; }
    std::optional<int32_t> statusCode() const;
    // The wrapped error, unchanged: only for underlying.
    const KitError* underlyingError() const { return underlying_.get(); }

    int64_t errorNumber() const { return static_cast<int64_t>(kind_); }
    std::string description() const;
    KitError toKitError() const;
    operator KitError() const { return toKitError(); }  // NOLINT: an error of the module's one type

    friend bool operator==(const MessageHandlerError& a, const MessageHandlerError& b)
    {
        return a.kind_ == b.kind_ && a.code_ == b.code_;
    }

private:
    Case kind_;
    int32_t code_ = 0;
    std::shared_ptr<const KitError> underlying_;
};

bool isMessageHandlerError(const KitError& error, MessageHandlerError::Case kind);

// The outcome the engine hands to its completions: a value or the engine's
// error.
template <class T>
using HandlerResult = KitResult<T, MessageHandlerError>;

}  // namespace dazererkit
