/*
 * Computes avatar sizes from a process-wide idiom flag, which starts as Mac, and the avatar style
 * in the shared defaults. Both are read on each call, so sizes kept by a caller do not follow a
 * change.
 */
#include "framework/Avatar/AvatarConstants.h"

#include <atomic>

#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

std::atomic<bool>& macIdiom() {
    static std::atomic<bool> value{true};
    return value;
}

bool ringStyle() { return SharedDefaults::shared().avatarStyle.wrappedValue() == AvatarStyle::quorvin; }

}  // namespace

bool AvatarConstants::isMacIdiom() { return macIdiom().load(); }
void AvatarConstants::setMacIdiom(bool mac) { macIdiom().store(mac); }

double AvatarConstants::styleExtraWidth() {
    if (ringStyle()) return 0;
    return isMacIdiom() ? 10 : 12;
}

double AvatarConstants::smallStyleExtraWidth() { return ringStyle() ? 0 : 8; }

double AvatarConstants::baseEdge() { return isMacIdiom() ? 28 : 40; }

// Mac idiom without the ring style: 10 + 28 = 38 wide, 28 high; with it, 28 by 28.
AvatarSize AvatarConstants::defaultSize() { return {styleExtraWidth() + baseEdge(), baseEdge()}; }

AvatarSize AvatarConstants::smallSize() { return {smallStyleExtraWidth() + 27, 27}; }

}  // namespace framework
