#pragma once
// The presence of one person as an avatar shows it: phone presence, chat
// presence and the chat layer's presence value. A value type; equality is
// used to drop consecutive equal states.

#include "framework/Theme/Color.h"
#include "framework/Theme/Theme.h"

namespace framework {

struct AvatarStateInfo {
    enum class AvatarState { offline, alienUser, available, ringing, onPhone };
    enum class ChatState { no, available, away, dnd };
    // The chat layer's presence value as it arrived.
    enum class PepState { unknown, available, chat, away, xa, dnd, unavailable };

    AvatarState state = AvatarState::alienUser;
    ChatState chatState = ChatState::no;
    PepState pepState = PepState::unknown;

    // No presence information: alienUser, no chat state, unknown.
    static AvatarStateInfo empty() { return {}; }
    bool operator==(const AvatarStateInfo&) const = default;
};

// Status colours of a presence in a theme: green for available and
// ringing, red on the phone, the light grey for offline and unknown users.
Color color(AvatarStateInfo::AvatarState state, const Theme& theme);
// Clear without chat state; green, yellow and orange for available, away, dnd.
Color color(AvatarStateInfo::ChatState state, const Theme& theme);
// The same in the theme manager's current theme.
Color color(AvatarStateInfo::AvatarState state);
Color color(AvatarStateInfo::ChatState state);

}  // namespace framework
