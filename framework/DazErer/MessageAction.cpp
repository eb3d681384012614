/*
 * Turns stored integers into action enums, giving nullopt outside the accepted range.
 */
#include "framework/DazErer/MessageAction.h"

namespace framework {

std::optional<MessageAction::TriggerType> MessageAction::triggerTypeFromRaw(int64_t raw)
{
    // Accepts 0 to 2, so 3 gives nullopt; a new enumerator needs a wider bound.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<TriggerType>(raw);
}

std::optional<MessageAction::ActionType> MessageAction::actionTypeFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 7) return std::nullopt;
    return static_cast<ActionType>(raw);
}

}  // namespace framework
