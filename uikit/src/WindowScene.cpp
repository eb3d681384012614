#include "uikit/WindowScene.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "platform/MainQueue.h"
#include "platform/RuntimeLog.h"

namespace uikit {

// Follows the window's activation and its closing by the user.
class SceneWindowWatcher final : public QObject {
public:
    SceneWindowWatcher(WindowScene& scene, std::function<void()> onClose) : scene_(scene), onClose_(std::move(onClose)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::WindowActivate:
                if (!scene_.active_) {
                    scene_.active_ = true;
                    if (scene_.delegate_) scene_.delegate_->didBecomeActive(scene_);
                }
                break;
            case QEvent::WindowDeactivate:
                if (scene_.active_) {
                    scene_.active_ = false;
                    if (scene_.delegate_) scene_.delegate_->willResignActive(scene_);
                }
                break;
            case QEvent::Close:
                if (onClose_) onClose_();
                break;
            default:
                break;
        }
        return false;
    }

private:
    WindowScene& scene_;
    std::function<void()> onClose_;
};

WindowScene::WindowScene(std::weak_ptr<SceneSession> session) : session_(std::move(session)) {}

WindowScene::~WindowScene() {
    if (window_) {
        window_->removeEventFilter(watcher_.get());
        delete window_;
    }
}

QWidget* WindowScene::makeWindow(QWidget* window) {
    if (window_) return window_;
    window_ = window ? window : new QWidget;
    window_->setWindowFlag(Qt::Window, true);
    std::weak_ptr<SceneSession> session = session_;
    watcher_ = std::make_unique<SceneWindowWatcher>(*this, [session] {
        // The user closed the window: the session ends with it.
        if (auto open = session.lock()) SceneApplication::shared().requestSceneSessionDestruction(open);
    });
    window_->installEventFilter(watcher_.get());
    return window_;
}

void WindowScene::setMinimumSize(QSize size) {
    if (window_) window_->setMinimumSize(size);
}
void WindowScene::setMaximumSize(QSize size) {
    if (window_) window_->setMaximumSize(size);
}
QSize WindowScene::minimumSize() const { return window_ ? window_->minimumSize() : QSize(); }
QSize WindowScene::maximumSize() const { return window_ ? window_->maximumSize() : QSize(); }
void WindowScene::setTitle(const QString& title) {
    if (window_) window_->setWindowTitle(title);
}

SceneApplication& SceneApplication::shared() {
    static SceneApplication application;
    return application;
}

void SceneApplication::setConfigurationCallback(ConfigurationCallback callback) {
    configurationCallback_ = std::move(callback);
}

void SceneApplication::registerDelegate(const std::string& configurationName, DelegateFactory factory) {
    manifest_[configurationName] = std::move(factory);
}

std::vector<std::shared_ptr<SceneSession>> SceneApplication::openSessions() const { return sessions_; }

void SceneApplication::requestSceneSessionActivation(std::shared_ptr<SceneSession> session,
                                                     std::optional<UserActivity> activity) {
    platform::MainQueue::async([this, session = std::move(session), activity = std::move(activity)]() mutable {
        activate(std::move(session), std::move(activity));
    });
}

void SceneApplication::requestSceneSessionConnection(ConnectionOptions options,
                                                     std::function<void(ConnectionOptions&)> complete) {
    platform::MainQueue::async([this, options = std::move(options), complete = std::move(complete)]() mutable {
        if (complete) complete(options);
        connectNew(std::move(options));
    });
}

void SceneApplication::requestSceneSessionDestruction(std::shared_ptr<SceneSession> session) {
    if (!session) return;
    platform::MainQueue::async([this, session = std::move(session)] { destroy(session); });
}

void SceneApplication::activate(std::shared_ptr<SceneSession> session, std::optional<UserActivity> activity) {
    if (session && session->scene_) {
        auto* scene = session->scene_;
        if (activity && scene->delegate_) scene->delegate_->continueUserActivity(*scene, *activity);
        if (auto* window = scene->window()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    ConnectionOptions options;
    if (activity) options.userActivities.push_back(std::move(*activity));
    connectNew(std::move(options));
}

void SceneApplication::connectNew(ConnectionOptions options) {
    auto session = std::make_shared<SceneSession>("scene-" + std::to_string(nextIdentifier_++), kWindowApplicationRole);
    std::optional<UserActivity> activity;
    if (!options.userActivities.empty()) activity = options.userActivities.front();
    session->configuration_ =
        configurationCallback_ ? configurationCallback_(*session, options) : SceneConfiguration{"Default Configuration"};
    session->configuration_.role = session->role();
    auto factory = manifest_.find(session->configuration_.name);
    if (factory == manifest_.end() || !factory->second) {
        platform::RuntimeLog::error("No scene delegate for configuration " + session->configuration_.name);
        return;
    }
    auto scene = std::make_unique<WindowScene>(session);
    scene->delegate_ = factory->second();
    scene->userActivity_ = activity;
    session->scene_ = scene.get();
    sessions_.push_back(session);
    auto* raw = scene.get();
    scenes_[session.get()] = std::move(scene);
    if (raw->delegate_) raw->delegate_->willConnect(*raw, *session, options);
}

void SceneApplication::destroy(const std::shared_ptr<SceneSession>& session) {
    auto found = scenes_.find(session.get());
    if (found == scenes_.end()) return;
    auto scene = std::move(found->second);
    scenes_.erase(found);
    std::erase(sessions_, session);
    session->scene_ = nullptr;
    if (scene->delegate_) scene->delegate_->didDisconnect(*scene);
    if (scene->window_) scene->window_->removeEventFilter(scene->watcher_.get());
    // The window may be closing in its own event: delete it later.
    if (scene->window_) {
        scene->window_->hide();
        scene->window_->deleteLater();
        scene->window_ = nullptr;
    }
}

void SceneApplication::closeAll() {
    auto sessions = sessions_;
    for (const auto& session : sessions) destroy(session);
}

}  // namespace uikit
