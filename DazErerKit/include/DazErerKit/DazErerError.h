#pragma once
// The error of the repository and the bridge's callers: a library status
// code with the library's text for it, or a record that cannot be coded.

#include <cstdint>
#include <string>

#include "DazErerKit/KitError.h"

namespace dazererkit {

inline constexpr const char* kDazErerErrorDomain = "DazErerError";
inline constexpr int64_t kDazErerCodingErrorCode = -1000;

// withCode: code and text of a failed library call.
inline KitError dazErerErrorWithCode(int32_t code, std::string text)
{
    return KitError{kDazErerErrorDomain, code, std::move(text)};
}
// codingError: a record that cannot be written or read.
inline KitError dazErerCodingError()
{
    return KitError{kDazErerErrorDomain, kDazErerCodingErrorCode, "codingError"};
}
// The repository's own failures.
inline constexpr int64_t kDazErerConversationDoesNotExistCode = -1001;
inline constexpr int64_t kDazErerNoConversationForMessageCode = -1002;
inline constexpr int64_t kDazErerWrongFormatCode = -1003;
inline KitError dazErerConversationDoesNotExist()
{
    return KitError{kDazErerErrorDomain, kDazErerConversationDoesNotExistCode, "conversationDoesNotExist"};
}
inline KitError dazErerNoConversationForMessage()
{
    return KitError{kDazErerErrorDomain, kDazErerNoConversationForMessageCode, "noConversationForMessage"};
}
inline KitError dazErerWrongFormat() { return KitError{kDazErerErrorDomain, kDazErerWrongFormatCode, "wrongFormat"}; }
inline bool isDazErerCodingError(const KitError& error)
{
    return error.domain == kDazErerErrorDomain && error.code == kDazErerCodingErrorCode;
}
// The library's success codes: 0, 100 and 101.
inline bool isDazErerSuccess(int32_t code) { return code == 0 || code == 100 || code == 101; }

}  // namespace dazererkit
