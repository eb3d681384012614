#pragma once
// Operations every screen of the program has on top of the kit's
// controller: the own-avatar button on root screens of narrow layouts, the
// own presence screen, closing the window scene the screen lives in, and
// where a screen opened from a table row goes (its stack, else a window of
// its own). Main thread.

#include "uikit/ViewController.h"

class QWidget;

namespace app {

class QVNavigationController;

// The QVNavigationController the controller sits in, or nullptr.
QVNavigationController* navigationControllerOf(const QWidget& controller);

// Compact (or unspecified) width: updateUiAccordingToNetworkingState.
// Regular width: empties the left items of the enclosing navigation
// controller's own navigation item (the screen's own item is untouched).
void updateLeftBarButtons(uikit::ViewController& controller, const uikit::TraitCollection& traitCollection);

// On the next pass of the main queue (always deferred): when the
// controller still exists and is the only screen of its navigation stack,
// addOwnAvatarBarButton.
void updateUiAccordingToNetworkingState(uikit::ViewController& controller);

// Makes the left items [own avatar] (an item named "pepStateView" goes,
// an avatar installed earlier is replaced); a conversation screen
// (PersonalTimelineViewController) also gets the done button in front.
// A tap on the avatar opens the own presence screen.
void addOwnAvatarBarButton(uikit::ViewController& controller);

// Opens the own presence and connection screen in a navigation controller,
// as a popover anchored at `anchor` (the desktop form).
void presentPepState(uikit::ViewController& controller, QWidget* anchor);

// Asks for the destruction of the scene session of the controller's
// window; nothing when the window belongs to no scene.
void cancelScene(uikit::ViewController& controller);

// Puts a done button that runs cancelScene in front of the left bar
// button items, when the controller is in a navigation controller whose
// window belongs to a scene. A missing item list stays missing.
void addCancelSceneButton(uikit::ViewController& controller);

// The origin's navigation controller pushes `screen`; without one the
// screen opens in a popover window, a table-kit screen that wants a
// navigation controller wrapped in a new QVNavigationController. Takes
// ownership of `screen`.
void pushOrOpenInWindow(QWidget& origin, QWidget* screen);
// The same with the controller as origin; `cell` is not used.
void pushOrPresent(uikit::ViewController& controller, QWidget* screen, QWidget* cell = nullptr);
// Always a popover window; `cell` is not used.
void presentOrNewWindow(uikit::ViewController& controller, QWidget* screen, QWidget* cell = nullptr);

}  // namespace app
