#pragma once
// The presence of one person as an avatar shows it: phone presence, chat
// presence and the chat layer's presence value. A value type; equality is
// used to drop consecutive equal states.

#include "DazErerKit/PEPState.h"
#include "framework/Theme/Color.h"
#include "framework/Theme/Theme.h"

namespace framework {

struct AvatarStateInfo {
    enum class AvatarState { offline, alienUser, available, ringing, onPhone };
    enum class ChatState { no, available, away, dnd };

    AvatarState state = AvatarState::alienUser;
    ChatState chatState = ChatState::no;
    // The presence value the chat state was taken from, with its text.
    dazererkit::PEPState pepState;

    // init(state:pep:): the chat state follows the presence value.
    static AvatarStateInfo from(AvatarState state, const dazererkit::PEPState& pep);
    // No presence information: alienUser, no chat state, unknown.
    static AvatarStateInfo empty() { return {}; }
    bool operator==(const AvatarStateInfo&) const = default;
};

// The chat state of a presence value: online available, away away, dnd
// dnd, unknown no.
AvatarStateInfo::ChatState chatState(const dazererkit::PEPState& pep);

// Status colours of a presence in a theme: green for available and
// ringing, red on the phone, the light grey for offline and unknown users.
Color color(AvatarStateInfo::AvatarState state, const Theme& theme);
// Clear without chat state; green, yellow and orange for available, away, dnd.
Color color(AvatarStateInfo::ChatState state, const Theme& theme);
// Green for online and unknown, yellow for away, orange for dnd.
Color color(const dazererkit::PEPState& pep, const Theme& theme);
// The same in the theme manager's current theme, read at each call.
Color color(const dazererkit::PEPState& pep);
Color color(AvatarStateInfo::AvatarState state);
Color color(AvatarStateInfo::ChatState state);

}  // namespace framework
