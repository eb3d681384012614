#include "DazErerKit/DazErerError.h"
#include "DazErerKit/AppInterfaceBridge.h"

#include <charconv>
#include <string_view>

#include "dazerer/interfaceApp/ErrorCodes.h"

namespace dazererkit {

namespace {

constexpr std::string_view kWithCodePrefix = "Dazerer: ";

const char* dazErerCaseName(DazErerError::Case kind)
{
    switch (kind) {
    case DazErerError::Case::withCode: return "withCode";
    case DazErerError::Case::conversationDoesNotExist: return "conversationDoesNotExist";
    case DazErerError::Case::noConversationForMessage: return "noConversationForMessage";
    case DazErerError::Case::missingEventIdentifier: return "missingEventIdentifier";
    case DazErerError::Case::wrongFormat: return "wrongFormat";
    case DazErerError::Case::missingConversationIdentifier: return "missingConversationIdentifier";
    case DazErerError::Case::codingError: return "codingError";
    }
    return "";
}

}  // namespace

std::string DazErerError::errorDescription() const
{
    if (kind_ == Case::withCode) {
        return std::string(kWithCodePrefix) + std::to_string(code_) + " " + codeDescription_;
    }
    return std::string("DazErer: ") + dazErerCaseName(kind_);
}

std::optional<DazErerError> DazErerError::from(const KitError& error)
{
    if (error.domain != kDazErerErrorDomain) return std::nullopt;
    if (error.code < 0 || error.code > static_cast<int64_t>(Case::codingError)) return std::nullopt;
    const auto kind = static_cast<Case>(error.code);
    if (kind != Case::withCode) return DazErerError(kind);
    // The code and its text travel in the description's fixed form.
    std::string_view text = error.description;
    if (text.substr(0, kWithCodePrefix.size()) != kWithCodePrefix) return std::nullopt;
    text.remove_prefix(kWithCodePrefix.size());
    int32_t code = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return std::nullopt;
    return withCode(code, std::string(end + 1, text.data() + text.size()));
}

std::string dazErerCodeText(int32_t code)
{
    // The running engine's text where there is one, else the library's own.
    return AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(code);
}

bool isDazErerError(const KitError& error, DazErerError::Case kind)
{
    return error.domain == kDazErerErrorDomain && error.code == static_cast<int64_t>(kind);
}

KitResult<std::monostate> resultForCode(int32_t code)
{
    if (isDazErerSuccess(code)) return std::monostate{};
    return dazErerErrorForCode(code);
}

}  // namespace dazererkit
