/*
 * Fills the framework's colour catalogue with six named light and dark pairs; it must run before a
 * theme looks one up.
 */
#include "app/Shell/ApplicationColors.h"

#include "framework/Theme/Color.h"
#include "framework/Theme/NamedColors.h"

namespace app {

void registerApplicationColors() {
    using framework::Color;
    // The first three values are the light shade, the last three the dark one, each 0 to 255:
    // StatusRed is 229, 57, 53 in light and 239, 83, 80 in dark.
    auto shaded = [](int r, int g, int b, int darkR, int darkG, int darkB) {
        return Color::dynamic(Color::rgb255(r, g, b), Color::rgb255(darkR, darkG, darkB));
    };
    framework::NamedColors::registerColor("StatusRed", shaded(0xE5, 0x39, 0x35, 0xEF, 0x53, 0x50));
    framework::NamedColors::registerColor("StatusGreen", shaded(0x43, 0xA0, 0x47, 0x66, 0xBB, 0x6A));
    framework::NamedColors::registerColor("StatusOrange", shaded(0xFB, 0x8C, 0x00, 0xFF, 0xA7, 0x26));
    framework::NamedColors::registerColor("StatusYellow", shaded(0xFD, 0xD8, 0x35, 0xFF, 0xEE, 0x58));
    framework::NamedColors::registerColor("cellBackgroundColor", shaded(0xFF, 0xFF, 0xFF, 0x2C, 0x2C, 0x2E));
    framework::NamedColors::registerColor("callHoverColor", shaded(0xD1, 0xE1, 0xF2, 0x3A, 0x4A, 0x5E));
}

}  // namespace app
