/*
 * Links the service's password question to the walkthrough's cards: both calls use the window held
 * by the alert manager, so canPresent tells whether askForPassword has a window to show over.
 */
#include "app/WalkThrough/WalkThroughPasswordPage.h"

#include "app/Scenes/AlertManager.h"
#include "app/WalkThrough/WalkThroughManager.h"

namespace app {

bool WalkThroughPasswordPage::canPresent() { return AlertManager::shared().mainSceneWindowSceneWindow != nullptr; }

void WalkThroughPasswordPage::askForPassword(std::function<void(std::optional<std::string>)> completion) {
    WalkThroughManager::showWalkThroughForPassword(AlertManager::shared().mainSceneWindowSceneWindow,
                                                   std::move(completion));
}

}  // namespace app
