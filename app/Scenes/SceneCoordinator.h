#pragma once
// The one place that opens, brings forward and closes the program's
// windows, through scene-session requests. Static members only; main
// thread, except activateScene, which may be called from any thread.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "uikit/WindowScene.h"

class QWidget;

namespace app {

class MainSceneContent;

class SceneCoordinator {
public:
    enum SceneActivationOptions : unsigned { reuseExisting = 1, openNew = 2 };
    // How long a caller off the main thread waits for the main queue.
    static constexpr std::chrono::seconds kOffMainWaitLimit{2};

    struct CustomPopoverInfo {
        std::string uuid;
        QWidget* viewController = nullptr;  // owned by the record until a popover scene takes it
    };
    // Parked popover contents by UUID text (main thread only).
    static std::map<std::string, CustomPopoverInfo>& pendingPopovers();

    // True when a request was made. Off the main thread it waits at most
    // kOffMainWaitLimit for the main queue and answers false after that.
    static bool activateScene(const uikit::UserActivity& activity, unsigned options);
    static void openCallScene();
    static void closeCallScene();
    static void openSettingsScene();
    static void closeSettingsScene();
    static void openCustomPopOver(QWidget* viewController);
    // Brings the main window forward; its content, or null.
    static QWidget* showMainAppScene();
    // Closes the window scene that shows `view`.
    static void closeWindowScene(QWidget* view);

private:
    static bool activateSceneOnMain(const uikit::UserActivity& activity, unsigned options);
    static void closeSessionsNamed(const char* name);
};

}  // namespace app
