#pragma once
// What a limited receive hands back: the library's texts of the decrypted
// message, each none until it is known. Filled by the bridge under its lock.

#include <optional>
#include <string>

namespace dazererkit {

struct LimitedMessageResultInternal {
    std::optional<std::string> messageDescriptor;
    std::optional<std::string> attachmentDescriptor;
    std::optional<std::string> messageAttributes;
};

}  // namespace dazererkit
