/*
 * Converts chat states to and from text. Parsing compares the input with rawValue of each state,
 * so the spellings stand in one place and both directions agree.
 */
#include "VessaAvatar/VessaAvatarModel.h"

namespace vessaavatar {

std::optional<VessaChatState> chatStateFromRawValue(const std::string& raw) {
    for (auto state : {VessaChatState::online, VessaChatState::away, VessaChatState::dnd})
        if (rawValue(state) == raw) return state;
    return std::nullopt;
}

std::string rawValue(VessaChatState state) {
    switch (state) {
        case VessaChatState::online:
            return "online";
        case VessaChatState::away:
            return "away";
        case VessaChatState::dnd:
            break;
    }
    return "dnd";
}

}  // namespace vessaavatar
