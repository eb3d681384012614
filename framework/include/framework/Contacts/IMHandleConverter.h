#pragma once
// Conversions between an internal number and the chat handle of the
// colleague who owns it: context + number + "@" + chat server. Without a
// provisioning record (given or stored) both give nothing; they never log.

#include <optional>
#include <string>
#include <string_view>

#include "framework/Keychain/AuthInfo.h"

namespace framework {

class IMHandleConverter {
public:
    IMHandleConverter() = delete;

    // True for any text with "@".
    static bool isIMHandle(std::string_view handle);
    // None for an empty, external or non-digit number.
    static std::optional<std::string> transformNumberToIMHandle(std::string_view number,
                                                                const std::optional<AuthInfo>& authInfo = std::nullopt);
    // None for a handle of another server or context, or whose number part
    // is empty or not internal.
    static std::optional<std::string> transformIMHandleToPhoneNumber(
        std::string_view imHandle, const std::optional<AuthInfo>& authInfo = std::nullopt);
};

}  // namespace framework
