#pragma once
// Whether the kit behaves as on the desktop (the default: this program is a
// desktop application) or as on a handheld device. Both behaviours are part
// of the kit; tests switch to the handheld one. Main thread.

namespace qvrsimpleui {

struct KitPlatform {
    static bool isDesktop();
    static void setDesktop(bool desktop);
};

}  // namespace qvrsimpleui
