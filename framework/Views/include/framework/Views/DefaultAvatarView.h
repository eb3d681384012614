#pragma once
// Makes every avatar view: the design follows SharedDefaults' avatarStyle,
// read at each call ("vessa": the hosted presence avatar; otherwise the ring
// avatar). A view keeps its design when the setting changes later. The
// caller owns the returned widget. Main thread.

#include <memory>
#include <optional>

#include "framework/Views/AvatarViewProtocol.h"

namespace framework {

struct DefaultAvatarView {
    DefaultAvatarView() = delete;
    static std::unique_ptr<AvatarViewProtocol> with(bool showChatState,
                                                    std::optional<double> lineWidth = std::nullopt);
};

}  // namespace framework
