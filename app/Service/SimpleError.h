#pragma once
// The application's small error type: a code, a message, or one of a few
// plain cases; and the one-shot completion wrapper used where a completion
// and its time-out may both fire.

#include <cstdint>
#include <string>

#include "platform/OnceCallable.h"
#include "platform/Result.h"

namespace app {

struct SimpleError {
    enum class Case {
        withCode,
        withMessage,
        unknown,
        noVersionAvailable,
        emptyResult,
        wrongFormat,
        couldNotConnectXMPP,
        missingReceiverNameInMessage,
    };
    Case kind = Case::unknown;
    std::int32_t code = 0;  // withCode
    std::string message;    // withMessage

    static SimpleError withCode(std::int32_t code) { return {Case::withCode, code, {}}; }
    static SimpleError withMessage(std::string message) { return {Case::withMessage, 0, std::move(message)}; }
    static SimpleError of(Case kind) { return {kind, 0, {}}; }

    // As the platform's error: the message of withMessage, else empty.
    platform::Error error() const { return {kind == Case::withCode ? code : 0, message}; }
    bool operator==(const SimpleError&) const = default;
};

// Only the first call goes through; later calls do nothing.
template <class... Args>
using OneTimeCallableCompletion = platform::OnceCallable<Args...>;

}  // namespace app
