#pragma once
// The direction in which a page of a conversation's messages is selected;
// the raw value is the direction code the repository database takes.

#include <cstdint>
#include <optional>

namespace dazererkit {

enum class MessageConversationDirection : int32_t {
    oldestFirst = 1,   // upward from the start
    newestFirst = -1,  // downward from the start
};

// None for any raw value but 1 and -1.
inline std::optional<MessageConversationDirection> messageConversationDirectionFromRaw(int32_t raw)
{
    if (raw == 1) return MessageConversationDirection::oldestFirst;
    if (raw == -1) return MessageConversationDirection::newestFirst;
    return std::nullopt;
}

}  // namespace dazererkit
