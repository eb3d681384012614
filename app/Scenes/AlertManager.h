#pragma once
// The alert presenter: shows an alert at once on top of the last-used
// secondary window or else the main window, in place of an alert visible
// there; a fixed tag keeps a second alert off the screen while the first
// still exists. Nothing is queued: without a window the alert is dropped.
// Main thread only (present() from elsewhere is moved there).

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

#include "app/Service/SIPServiceLinks.h"
#include "app/Models/QVAlertViewControllerProvider.h"

class QMessageBox;

namespace app {

class AlertManager final : public AlertPresenterLink {
public:
    static AlertManager& shared();

    QPointer<QWidget> mainSceneWindowSceneWindow;
    QPointer<QWidget> lastusedWindowSceneWindow;

    // AlertPresenterLink
    void present(AlertModel alert, const std::string& tag, bool allowReplace) override;
    // The link names no page: the system settings' start page.
    void openAppSettings() override;

    // Where a caller can show a screen of its own (the top of the last-used
    // window, else of the main window); null without a window.
    QWidget* viewControllerForPresentation();
    // The alert on screen for a window (tests).
    static QMessageBox* visibleAlert(QWidget* window);

private:
    void presentOn(const AlertModel& alert, QWidget* window, QMessageBox*& made);
    std::map<std::string, QPointer<QMessageBox>> references_;
};

}  // namespace app
