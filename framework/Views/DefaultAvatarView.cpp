/*
 * Builds the avatar view for the stored style, VessaAvatarUIView for vessa and OLDAvatarView
 * otherwise; the style is read at the call, so views built earlier keep their kind.
 */
#include "framework/Views/DefaultAvatarView.h"

#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/Views/OLDAvatarView.h"
#include "framework/Views/VessaAvatarUIView.h"

namespace framework {

std::unique_ptr<AvatarViewProtocol> DefaultAvatarView::with(bool showChatState, std::optional<double> lineWidth) {
    if (SharedDefaults::shared().avatarStyle.wrappedValue() == AvatarStyle::vessa)
        return std::make_unique<VessaAvatarUIView>(showChatState, lineWidth);
    return std::make_unique<OLDAvatarView>(showChatState, lineWidth);
}

}  // namespace framework
