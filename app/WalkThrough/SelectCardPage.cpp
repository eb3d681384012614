/*
 * Takes the colour from the current theme at each call; nothing is cached.
 */
#include "app/WalkThrough/SelectCardPage.h"

#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"

namespace app {

QColor selectCardUnselectedColour() {
    return uikit::toQColor(framework::ThemeManager::shared().current()->quorvinLightGray());
}

}  // namespace app
