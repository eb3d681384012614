#pragma once
// Operations every screen of the program has on top of the kit's
// controller: closing the window scene the screen lives in, and the done
// button that does so. Main thread.

namespace uikit {
class ViewController;
}

namespace app {

class QVNavigationController;

// The QVNavigationController the controller sits in, or nullptr.
QVNavigationController* navigationControllerOf(const uikit::ViewController& controller);

// Asks for the destruction of the scene session of the controller's
// window; nothing when the window belongs to no scene.
void cancelScene(uikit::ViewController& controller);

// Puts a done button that runs cancelScene in front of the left bar
// button items, when the controller is in a navigation controller whose
// window belongs to a scene. A missing item list stays missing.
void addCancelSceneButton(uikit::ViewController& controller);

}  // namespace app
