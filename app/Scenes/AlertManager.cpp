/*
 * Shows message boxes over one of two tracked windows, preferring lastusedWindowSceneWindow to
 * mainSceneWindowSceneWindow. present() filters repeated tags and picks the window, then
 * presentOn() swaps the new box for the one visible there. The scene delegates set both pointers;
 * as QPointers they turn null when a window is destroyed, so the target is chosen afresh on each
 * call.
 */
#include "app/Scenes/AlertManager.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "app/Util/Extensions/SystemPreferenceTarget.h"
#include "app/ViewController/AlertPresentation.h"

namespace app {

AlertManager& AlertManager::shared() {
    static AlertManager* manager = new AlertManager;  // lives to process end
    return *manager;
}

QMessageBox* AlertManager::visibleAlert(QWidget* window) {
    if (!window) return nullptr;
    // Only direct children are searched, so a box parented deeper in the window is not found. A
    // box replaced earlier may still be a child until its deferred deletion, hence the visibility
    // test.
    for (auto* box : window->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->isVisible()) return box;
    return nullptr;
}

void AlertManager::present(AlertModel alert, const std::string& tag, bool allowReplace) {
    if (!platform::MainQueue::isMainThread()) {
        platform::MainQueue::async([alert = std::move(alert), tag, allowReplace]() mutable {
            AlertManager::shared().present(std::move(alert), tag, allowReplace);
        });
        return;
    }
    auto& log = *qvlogging::LoggerProvider::shared();
    log.info("tag: " + tag + " allowReplace: " + (allowReplace ? "true" : "false"));
    if (!allowReplace) {
        // A destroyed box leaves a null QPointer behind and no longer blocks its tag; a box that
        // is merely hidden and not yet deleted still does.
        auto found = references_.find(tag);
        if (found != references_.end() && found->second) {
            log.info("Do Not show again alert for tag " + tag + ". Tag already alive");
            return;
        }
    }
    QWidget* window = nullptr;
    if (lastusedWindowSceneWindow) {
        log.info("Present from lastUsedWindow");
        window = lastusedWindowSceneWindow;
    } else if (mainSceneWindowSceneWindow) {
        log.info("present from main");
        window = mainSceneWindowSceneWindow;
    }
    if (!window) {
        log.warning("No window to present the alert with tag " + tag + " on: it is not shown");
        return;
    }
    QMessageBox* made = nullptr;
    presentOn(alert, window, made);
    // Only calls with allowReplace false leave an entry, so an alert shown with allowReplace true
    // does not block a later one with the same tag.
    if (!allowReplace && made) references_[tag] = made;
}

void AlertManager::presentOn(const AlertModel& alert, QWidget* window, QMessageBox*& made) {
    // The visible alert of that window gives way to the new one.
    if (auto* previous = visibleAlert(window)) {
        // hide() clears the screen at once, while deletion waits for the event loop, so a call
        // made from one of the old box's own signals does not destroy it midway.
        previous->hide();
        previous->deleteLater();
    }
    auto* box = makeAlertBox(window, alert);
    box->show();
    made = box;
}

QWidget* AlertManager::viewControllerForPresentation() {
    QWidget* window = nullptr;
    if (lastusedWindowSceneWindow) {
        qvlogging::LoggerProvider::shared()->info("Present from lastUsedWindow");
        window = lastusedWindowSceneWindow;
    } else if (mainSceneWindowSceneWindow) {
        qvlogging::LoggerProvider::shared()->info("present from main");
        window = mainSceneWindowSceneWindow;
    }
    if (!window) return nullptr;
    // A visible alert is itself the top of the window, so a further screen goes above it and not
    // underneath.
    if (auto* alert = visibleAlert(window)) return alert;
    return window;
}

void AlertManager::openAppSettings() { app::openAppSettings(SystemPreferenceTarget::general); }

}  // namespace app
