/*
 * Maps phone, chat and PEP states to theme colors and combines them in one AvatarStateInfo. The
 * overloads without a theme look up the current one on each call, so a color kept by a caller does
 * not follow a theme change.
 */
#include "framework/Avatar/AvatarStateInfo.h"

#include "framework/Theme/ThemeManager.h"

namespace framework {

Color color(AvatarStateInfo::AvatarState state, const Theme& theme) {
    using S = AvatarStateInfo::AvatarState;
    switch (state) {
        case S::available:
        case S::ringing: return theme.quorvinGreen();
        case S::onPhone: return theme.quorvinRed();
        case S::offline:
        // These states leave the switch for the gray below, as would a value outside the enum.
        case S::alienUser: break;
    }
    return theme.quorvinLightGray();
}

Color color(AvatarStateInfo::ChatState state, const Theme& theme) {
    using S = AvatarStateInfo::ChatState;
    switch (state) {
        case S::available: return theme.quorvinGreen();
        case S::away: return theme.quorvinYellow();
        case S::dnd: return theme.quorvinOrange();
        case S::no: break;
    }
    // No chat state draws nothing: the color is transparent, not gray.
    return SystemColors::clear();
}

// The chat state is derived from `pep` here, so the two agree in the result.
AvatarStateInfo AvatarStateInfo::from(AvatarState state, const dazererkit::PEPState& pep) {
    return AvatarStateInfo{state, framework::chatState(pep), pep};
}

AvatarStateInfo::ChatState chatState(const dazererkit::PEPState& pep) {
    using K = dazererkit::PEPState::Kind;
    switch (pep.kind) {
        case K::online: return AvatarStateInfo::ChatState::available;
        case K::away: return AvatarStateInfo::ChatState::away;
        case K::dnd: return AvatarStateInfo::ChatState::dnd;
        case K::unknown: break;
    }
    return AvatarStateInfo::ChatState::no;
}

// Differs from going through chatState(): an unknown kind is green here, whereas chatState() makes
// it `no`, whose color is clear.
Color color(const dazererkit::PEPState& pep, const Theme& theme) {
    using K = dazererkit::PEPState::Kind;
    switch (pep.kind) {
        case K::away: return theme.quorvinYellow();
        case K::dnd: return theme.quorvinOrange();
        case K::online:
        case K::unknown: break;
    }
    return theme.quorvinGreen();
}

Color color(const dazererkit::PEPState& pep) { return color(pep, *ThemeManager::shared().current()); }

Color color(AvatarStateInfo::AvatarState state) { return color(state, *ThemeManager::shared().current()); }
Color color(AvatarStateInfo::ChatState state) { return color(state, *ThemeManager::shared().current()); }

}  // namespace framework
