#pragma once
// The two sizes screens lay avatars out with, read at every call from the
// avatar-style setting and the device idiom. The desktop is the Mac idiom,
// so it is on by default; tests turn it off to check the handheld values.
// Main thread.

#include "framework/UserDefaults/AvatarStyle.h"

namespace framework {

struct AvatarSize {
    double width = 0;
    double height = 0;
    bool operator==(const AvatarSize&) const = default;
};

struct AvatarConstants {
    AvatarConstants() = delete;
    static AvatarSize defaultSize();
    static AvatarSize smallSize();
    // Extra width of the hosted design (0 for the ring design).
    static double styleExtraWidth();
    static double smallStyleExtraWidth();
    // The base edge of a normal avatar: 28 on the Mac idiom, 40 otherwise.
    static double baseEdge();

    static bool isMacIdiom();
    static void setMacIdiom(bool mac);
};

}  // namespace framework
