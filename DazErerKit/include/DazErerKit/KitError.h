#pragma once
// The chat module's one error type and its value-or-error result. Nothing in
// the module throws across its boundary; failures come back as a KitError.

#include <platform/Result.h>

#include <cstdint>
#include <string>

namespace dazererkit {

struct KitError {
    std::string domain;
    int64_t code = 0;
    std::string description;
};

// Error domains of the module.
inline constexpr const char* kJsonInitableDomain = "JSONInitable";    // code 1: top level not an object
inline constexpr const char* kJsonReaderDomain = "JSONReader";        // code 1: text is not JSON (or too big/deep)
inline constexpr const char* kAttachmentErrorDomain = "org.calvoria.chat.Attachments";

// A value or an error (the runtime's one result type); E is the module's
// error unless a caller names its own.
template <class T, class E = KitError>
using KitResult = platform::Result<T, E>;

} // namespace dazererkit
