/*
 * Turns wishes to open, focus or close a window into session requests to SceneApplication. The
 * open functions pass an existing session, or null for a new one, with a user activity whose type
 * later selects the configuration. A popover's widget is parked in pendingPopovers() and its
 * activity carries just the key to it. Apart from activateScene(), nothing here switches threads.
 */
#include "app/Scenes/SceneCoordinator.h"

#include <QUuid>
#include <QWidget>

#include <future>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Scenes/SceneConfigurations.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

std::map<std::string, SceneCoordinator::CustomPopoverInfo>& SceneCoordinator::pendingPopovers() {
    static std::map<std::string, CustomPopoverInfo> pending;
    return pending;
}

bool SceneCoordinator::activateScene(const uikit::UserActivity& activity, unsigned options) {
    if (platform::MainQueue::isMainThread()) return activateSceneOnMain(activity, options);
    // Never an unbounded wait: the main thread may itself be waiting on us.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    platform::MainQueue::async([answer, activity, options] { answer->set_value(activateSceneOnMain(activity, options)); });
    // False here means no answer in time, not that the request was withdrawn: it stays queued and
    // may still open a window later.
    if (future.wait_for(kOffMainWaitLimit) != std::future_status::ready) return false;
    return future.get();
}

bool SceneCoordinator::activateSceneOnMain(const uikit::UserActivity& activity, unsigned options) {
    auto& application = uikit::SceneApplication::shared();
    std::shared_ptr<uikit::SceneSession> match;
    // Without a content identifier nothing can match, so reuseExisting alone then gives false.
    // With both flags (1 | 2 = 3) a match is brought forward and a new window is the fallback.
    if (activity.targetContentIdentifier) {
        for (const auto& session : application.openSessions()) {
            auto* scene = session->scene();
            if (scene && scene->userActivity() && scene->userActivity()->targetContentIdentifier &&
                *scene->userActivity()->targetContentIdentifier == *activity.targetContentIdentifier) {
                match = session;
                break;
            }
        }
    }
    if (match && application.supportsMultipleScenes() && (options & reuseExisting)) {
        application.requestSceneSessionActivation(match, activity);
        return true;
    }
    if (application.supportsMultipleScenes() && (options & openNew)) {
        application.requestSceneSessionActivation(nullptr, activity);
        return true;
    }
    return false;
}

namespace {

std::shared_ptr<uikit::SceneSession> firstSessionNamed(const char* name) {
    for (const auto& session : uikit::SceneApplication::shared().openSessions())
        if (session->configuration().name == name) return session;
    return nullptr;
}

}  // namespace

void SceneCoordinator::openCallScene() {
    // With the setting off the request ends here, without a log line.
    if (!framework::SharedDefaults::shared().showSeperateCalWindowMac.wrappedValue()) return;
    qvlogging::LoggerProvider::shared()->info(".");
    // The name serves both as the configuration to look for and as the activity type that
    // configurationForConnecting() recognises. A null session, when none is open yet, asks for a
    // new window.
    uikit::SceneApplication::shared().requestSceneSessionActivation(firstSessionNamed(SceneNames::kCallWindow),
                                                                    uikit::UserActivity{SceneNames::kCallWindow, {}, {}});
}

void SceneCoordinator::openSettingsScene() {
    qvlogging::LoggerProvider::shared()->info(".");
    uikit::SceneApplication::shared().requestSceneSessionActivation(
        firstSessionNamed(SceneNames::kSettingsConfiguration),
        uikit::UserActivity{SceneNames::kSettingsConfiguration, {}, {}});
}

void SceneCoordinator::closeSessionsNamed(const char* name) {
    qvlogging::LoggerProvider::shared()->info(".");
    for (const auto& session : uikit::SceneApplication::shared().openSessions())
        if (session->configuration().name == name) uikit::SceneApplication::shared().requestSceneSessionDestruction(session);
}

void SceneCoordinator::closeCallScene() { closeSessionsNamed(SceneNames::kCallWindow); }
void SceneCoordinator::closeSettingsScene() { closeSessionsNamed(SceneNames::kSettingsConfiguration); }

void SceneCoordinator::openCustomPopOver(QWidget* viewController) {
    qvlogging::LoggerProvider::shared()->info(".");
    const auto uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    pendingPopovers()[uuid] = CustomPopoverInfo{uuid, viewController};
    // The map key is the UUID's text without braces, while the activity carries a QUuid. The
    // popover delegate converts it back with the same WithoutBraces format; another format on
    // either side would miss the entry.
    uikit::UserActivity activity{SceneNames::kCustomPopover, {{SceneNames::kCustomPopoverInfoKey, QUuid::fromString(QString::fromStdString(uuid))}}, {}};
    uikit::SceneApplication::shared().requestSceneSessionActivation(nullptr, std::move(activity));
}

QWidget* SceneCoordinator::showMainAppScene() {
    qvlogging::LoggerProvider::shared()->info("showMainApp");
    auto session = firstSessionNamed(SceneNames::kMainConfiguration);
    if (!session || !uikit::SceneApplication::shared().supportsMultipleScenes()) return nullptr;
    uikit::SceneApplication::shared().requestSceneSessionActivation(session, std::nullopt);
    auto* scene = session->scene();
    if (!scene || !scene->window()) return nullptr;
    // The content is found by its object name, so the main view controller has to bear exactly
    // this one. Otherwise the caller gets null although the window was asked to come forward.
    return scene->window()->findChild<QWidget*>(QStringLiteral("MainViewController"));
}

void SceneCoordinator::closeWindowScene(QWidget* view) {
    if (!view) return;
    // Top-level windows are compared, so view may sit at any depth inside the scene's window. A
    // widget in no scene's window matches nothing and nothing is closed.
    QWidget* window = view->window();
    for (const auto& session : uikit::SceneApplication::shared().openSessions()) {
        if (session->scene() && session->scene()->window() == window) {
            uikit::SceneApplication::shared().requestSceneSessionDestruction(session);
            return;
        }
    }
}

}  // namespace app
