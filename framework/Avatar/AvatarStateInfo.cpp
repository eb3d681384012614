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
    return SystemColors::clear();
}

Color color(AvatarStateInfo::AvatarState state) { return color(state, *ThemeManager::shared().current()); }
Color color(AvatarStateInfo::ChatState state) { return color(state, *ThemeManager::shared().current()); }

}  // namespace framework
