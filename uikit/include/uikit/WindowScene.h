#pragma once
// Window scenes on Qt: every top-level window of the program belongs to one
// scene session. A session is opened or brought forward by an activation
// request carrying a user activity; the application's configuration
// callback names the configuration of a new session, and the manifest of
// delegate factories makes the delegate that fills its window. Activation
// and destruction requests run on the main queue, in the order made.
// Sessions are not restored across starts.
//
// Threads: everything here is for the main thread, except that requests may
// be made from any thread (they are posted to the main queue).

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSize>
#include <QString>

#include "platform/UserNotificationCenter.h"

class QWidget;

namespace uikit {

struct UserActivity {
    std::string activityType;
    std::map<std::string, std::any> userInfo;
    std::optional<std::string> targetContentIdentifier;
};

// What a new scene is connected with: activities and links to hand on, the
// notification answer that started the program, the application that asked
// for the start, an activity type handed over from another device, and the
// shortcut item (its type) the start came through.
struct ConnectionOptions {
    std::vector<UserActivity> userActivities;
    std::vector<std::string> urlContexts;
    std::optional<platform::UserNotificationResponse> notificationResponse{};
    std::optional<std::string> sourceApplication{};
    std::optional<std::string> handoffUserActivityType{};
    std::optional<std::string> shortcutItem{};
};

inline constexpr const char* kWindowApplicationRole = "UIWindowSceneSessionRoleApplication";

struct SceneConfiguration {
    std::string name;
    std::string role = kWindowApplicationRole;
};

class WindowScene;
class SceneWindowWatcher;

class SceneSession {
public:
    SceneSession(std::string persistentIdentifier, std::string role)
        : persistentIdentifier_(std::move(persistentIdentifier)), role_(std::move(role)) {}
    const std::string& persistentIdentifier() const { return persistentIdentifier_; }
    const std::string& role() const { return role_; }
    const SceneConfiguration& configuration() const { return configuration_; }
    // The connected scene; null before connection and after destruction.
    WindowScene* scene() const { return scene_; }

private:
    friend class SceneApplication;
    std::string persistentIdentifier_;
    std::string role_;
    SceneConfiguration configuration_;
    WindowScene* scene_ = nullptr;
};

class SceneDelegate {
public:
    virtual ~SceneDelegate() = default;
    virtual void willConnect(WindowScene& scene, SceneSession& session, const ConnectionOptions& options) = 0;
    virtual void didBecomeActive(WindowScene&) {}
    virtual void willResignActive(WindowScene&) {}
    virtual void didDisconnect(WindowScene&) {}
    // An activity that reaches an open scene.
    virtual void continueUserActivity(WindowScene&, const UserActivity&) {}
};

// A scene's window: one top-level Qt window with its size limits and title.
// Title-bar styles have no counterpart on Linux desktops.
class WindowScene {
public:
    explicit WindowScene(std::weak_ptr<SceneSession> session);
    ~WindowScene();
    WindowScene(const WindowScene&) = delete;
    WindowScene& operator=(const WindowScene&) = delete;

    std::shared_ptr<SceneSession> session() const { return session_.lock(); }
    QWidget* window() const { return window_; }
    // Makes the top-level window (a plain one when `window` is null);
    // the scene owns it.
    QWidget* makeWindow(QWidget* window = nullptr);
    std::shared_ptr<SceneDelegate> delegate() const { return delegate_; }

    void setMinimumSize(QSize size);
    void setMaximumSize(QSize size);
    QSize minimumSize() const;
    QSize maximumSize() const;
    void setTitle(const QString& title);

    const std::optional<UserActivity>& userActivity() const { return userActivity_; }
    void setUserActivity(std::optional<UserActivity> activity) { userActivity_ = std::move(activity); }
    bool isActive() const { return active_; }

private:
    friend class SceneApplication;
    friend class SceneWindowWatcher;
    std::weak_ptr<SceneSession> session_;
    std::shared_ptr<SceneDelegate> delegate_;
    QWidget* window_ = nullptr;
    std::optional<UserActivity> userActivity_;
    bool active_ = false;
    std::unique_ptr<SceneWindowWatcher> watcher_;
};

class SceneApplication {
public:
    using ConfigurationCallback = std::function<SceneConfiguration(const SceneSession&, const ConnectionOptions&)>;
    using DelegateFactory = std::function<std::shared_ptr<SceneDelegate>()>;

    static SceneApplication& shared();

    void setConfigurationCallback(ConfigurationCallback callback);
    // The manifest: the delegate of each configuration name.
    void registerDelegate(const std::string& configurationName, DelegateFactory factory);

    std::vector<std::shared_ptr<SceneSession>> openSessions() const;
    bool supportsMultipleScenes() const { return multipleScenes_; }
    void setSupportsMultipleScenes(bool value) { multipleScenes_ = value; }

    // Brings `session` forward (handing it the activity), or connects a new
    // session when `session` is null or no longer open.
    void requestSceneSessionActivation(std::shared_ptr<SceneSession> session, std::optional<UserActivity> activity);
    // Connects a new session with `options` (its first activity becomes the
    // scene's activity); `complete`, when given, adds to them right before.
    void requestSceneSessionConnection(ConnectionOptions options,
                                       std::function<void(ConnectionOptions&)> complete = {});
    void requestSceneSessionDestruction(std::shared_ptr<SceneSession> session);

    // Destroys every session at once (program end, tests).
    void closeAll();

private:
    void activate(std::shared_ptr<SceneSession> session, std::optional<UserActivity> activity);
    void connectNew(ConnectionOptions options);
    void destroy(const std::shared_ptr<SceneSession>& session);

    ConfigurationCallback configurationCallback_;
    std::map<std::string, DelegateFactory> manifest_;
    std::vector<std::shared_ptr<SceneSession>> sessions_;
    std::map<SceneSession*, std::unique_ptr<WindowScene>> scenes_;
    bool multipleScenes_ = true;
    unsigned long long nextIdentifier_ = 1;
};

}  // namespace uikit
