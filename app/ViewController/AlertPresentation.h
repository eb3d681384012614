#pragma once
// Alerts a screen shows over its own window: window-modal, not waited for;
// a button runs its action's handler and closes the alert. Main thread.

#include <string>

#include "app/Models/QVAlertViewControllerProvider.h"

class QMessageBox;
class QWidget;

namespace app {

// The alert's box, not shown yet: title, message, a button per action (no
// actions: one OK button), deleted when closed.
QMessageBox* makeAlertBox(QWidget* parent, const AlertModel& alert);
// Shows `alert` now (no actions: one OK button); the alert carries
// `objectName` so that callers and tests can find it.
QMessageBox* presentAlert(QWidget& from, const AlertModel& alert, const char* objectName = "alert");
// Title, message and one OK button, on the next turn of the main queue
// (nothing when `from` is gone by then).
void showAlertOnMain(QWidget& from, const std::string& title, const std::string& message);

}  // namespace app
