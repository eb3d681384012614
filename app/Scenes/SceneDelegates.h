#pragma once
// The delegates of the program's window scenes, one per configuration:
// the main window, the call window, popover windows, the settings window
// and a contact's conversation window. Screens of later parts (main view
// controller, call view, settings panes, the conversation timeline) are
// placeholders named after their screen until those parts replace them.
// Main thread only.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QToolBar>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/PersonalTimeline.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"
#include "uikit/WindowScene.h"


namespace app {

class CallRequests;

// Whether the desktop application is in front (false while inactive).
class CatalystAppState {
public:
    static CatalystAppState& shared();
    platform::CurrentValueSubject<bool> isForground{true};
};

class SceneDelegate final : public uikit::SceneDelegate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kMinimumHeight = 720;
    // Waits the walkthrough keeps between two starts of one scene.
    static constexpr std::chrono::seconds kWalkthroughInterval{15};

    explicit SceneDelegate(Clock clock = nullptr);
    void willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                     const uikit::ConnectionOptions& options) override;
    void didBecomeActive(uikit::WindowScene& scene) override;
    void didDisconnect(uikit::WindowScene& scene) override;
    void continueUserActivity(uikit::WindowScene& scene, const uikit::UserActivity& activity) override;
    // Call links opened with the program (the main scene's link hand-over).
    void openURLContexts(const std::vector<std::string>& urls);
    // Where outside call requests of every scene go (none: only logged).
    static std::shared_ptr<CallRequests>& callRequests();
    // The main window of an application made inactive and active again.
    void onHold();
    void onResume();
    // Starts the walkthrough at most once in 15 seconds; true when started.
    bool showWalkThrough();
    // The walkthrough's entry; none: nothing is started.
    std::function<void(QWidget*)> startWalkthrough;
    // The logout flag the window follows (subscribed when the scene
    // connects); none: the shared logout service's. Each true value starts
    // the walkthrough at once, past the 15-second rule.
    std::optional<platform::Publisher<bool>> logoutFlag;
    // What the program does when the main window closes.
    std::function<void()> onMainWindowClosed;

    QWidget* window() const { return window_; }
    QWidget* mainViewcontroller() const { return mainViewcontroller_; }
    static int minimumWidth(int columns);

private:
    Clock clock_;
    QPointer<QWidget> window_;
    QPointer<QWidget> mainViewcontroller_;
    std::vector<platform::Cancellable> tokens_;
    std::optional<std::chrono::steady_clock::time_point> lastWalkthroughShowing_;
};

class CallSceneDelegate final : public uikit::SceneDelegate {
public:
    static constexpr int kWidth = 326;
    static constexpr int kHeight = 176;
    // The least size of the window and of the current-call view inside its
    // 3-point margins; both grow to what the view measures in its fonts.
    static constexpr int kContentWidth = 320;
    static constexpr int kContentHeight = 140;
    // Whether a call is running; the manifest installs the shared call
    // model's primary call unless a test set its own. None: no call.
    static std::function<bool()>& hasPrimaryCall();
    // The remote party of the primary call, the window's title; the
    // manifest installs the shared call model's unless a test set its own.
    static std::function<std::string()>& remoteParty();
    // Where a window of `size` opens: beside the main window's top right
    // corner, wholly on the screen area that holds the main window (none:
    // `screen` alone).
    static QPoint placement(QSize size, const QRect& screen, const std::optional<QRect>& mainWindow);
    void willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                     const uikit::ConnectionOptions& options) override;

private:
    std::vector<platform::Cancellable> tokens_;
};

class CustomPopOverSceneDelegate final : public uikit::SceneDelegate {
public:
    static constexpr int kMaximumOpeningHeight = 800;
    void willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                     const uikit::ConnectionOptions& options) override;
};

class SettingsSceneDelegate final : public uikit::SceneDelegate {
public:
    struct Pane {
        const char* identifier;
        const char* screen;
        std::string title;
    };
    // In toolbar order.
    static std::vector<Pane> panes();
    void willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                     const uikit::ConnectionOptions& options) override;
    void didBecomeActive(uikit::WindowScene& scene) override;
    void willResignActive(uikit::WindowScene& scene) override;
    void didDisconnect(uikit::WindowScene& scene) override;
    void showSetting(const std::string& identifier);
    QToolBar* toolbar() const { return toolbar_; }

private:
    uikit::WindowScene* scene_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QToolBar> toolbar_;
};

class ChatSceneDelegate final : public uikit::SceneDelegate, public std::enable_shared_from_this<ChatSceneDelegate> {
public:
    // Resolves a contact identifier into its contact's personal timeline
    // (none: not found); the completion may run on any thread. Unset: the
    // contact index, then the contact's personal timeline from the service
    // manager.
    using ContactLookup =
        std::function<void(const std::string&, std::function<void(std::shared_ptr<PersonalTimeline>)>)>;
    static ContactLookup& contactLookup();
    void willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                     const uikit::ConnectionOptions& options) override;
    void didBecomeActive(uikit::WindowScene& scene) override;
    void willResignActive(uikit::WindowScene& scene) override;
    void didDisconnect(uikit::WindowScene& scene) override;
    // The identifier the window was opened for (target-content identifier first).
    const std::string& contactIdentifier() const { return contactIdentifier_; }

private:
    void handleWillConnect(const std::shared_ptr<uikit::SceneSession>& session,
                           const std::shared_ptr<PersonalTimeline>& timeline);
    QPointer<QWidget> window_;
    std::string contactIdentifier_;
};

// Hands every configuration's delegate to the scene application and sets
// the configuration callback.
void installSceneManifest(std::function<void()> onMainWindowClosed);

}  // namespace app
