/*
 * Keeps one process-wide flag, desktop by default, that table screens read when building cells and
 * handling taps.
 */
#include "QVRSimpleUI/KitPlatform.h"

namespace qvrsimpleui {

namespace {
bool& desktopFlag() {
    static bool desktop = true;
    return desktop;
}
}  // namespace

bool KitPlatform::isDesktop() { return desktopFlag(); }
void KitPlatform::setDesktop(bool desktop) { desktopFlag() = desktop; }

}  // namespace qvrsimpleui
