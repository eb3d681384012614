#pragma once
// The application delegate: brings the process up in its fixed launch order
// and keeps SIP registration and the chat connection in step with the
// application's life cycle. Every outside service is reached through
// LaunchNeighbours. Launch and life-cycle callbacks run on the main thread;
// the SIP set-up and the chat moves go to background queues.

#include <memory>
#include <string>
#include <vector>

#include "platform/AppState.h"
#include "platform/Cancellable.h"

namespace platform {
class AppLifecycle;
class NotificationCenter;
}

namespace app {

class LaunchNeighbours;

class AppDelegate {
public:
    static constexpr const char* kMinimumServerVersion = "2.17";
    static constexpr double kAccountTimeout = 2.4;
    // The desktop value the PBX sees in the SIP User-Agent.
    static constexpr const char* kPlatformName = "macOS";
    static constexpr const char* kDefaultBundleName = "DavirAzizu";
    // The launch option that carries a shortcut item's type.
    static constexpr const char* kShortcutItemLaunchKey = "UIApplicationLaunchOptionsShortcutItemKey";

    AppDelegate(std::shared_ptr<LaunchNeighbours> neighbours, platform::NotificationCenter& center);
    ~AppDelegate();

    // The launch sequence; returns true in every case.
    bool didFinishLaunching(const std::vector<std::pair<std::string, std::string>>& launchOptions = {});

    // Life cycle (also reached through the notifications the observers of
    // the launch watch).
    void handleDidBecomeActive();
    void handleWillEnterForeground();
    void handleDidEnterBackground();
    void applicationWillTerminate();
    void chatSanityCheck(double afterSeconds);
    void serverVersionCheck();

    static std::string appName(const std::string& name, const std::string& platform, const std::string& version,
                               const std::string& build);
    // Dotted version comparison: true when `version` is at least `minimum`.
    static bool versionSupported(const std::string& version, const std::string& minimum);

private:
    void setupObserversForAppLifeCicle();
    // Work queued for later holds the neighbours, never the delegate, so it
    // may still run while the program ends.
    using Neighbours = std::shared_ptr<LaunchNeighbours>;
    static void configureSIPLayer(const Neighbours& n, const std::string& name, const std::string& version,
                                  const std::string& build, platform::AppState applicationState);
    void registerSIPAfterActivation(bool willEnterForeground);
    static void registerIMOnEnterForeground(const Neighbours& n);
    static void unregisterIM(const Neighbours& n);
    static void sanityCheck(const Neighbours& n, double afterSeconds);

    std::shared_ptr<LaunchNeighbours> n_;
    platform::NotificationCenter& center_;
    std::vector<platform::Cancellable> tokens_;
    platform::AppState lastState_ = platform::AppState::active;
};

}  // namespace app
