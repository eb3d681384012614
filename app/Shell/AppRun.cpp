#include "app/ViewController/VoiceRecordViewController.h"
#include "app/Shell/AppRun.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/LifecycleBridge.h"
#include "app/Shell/ProcessNeighbours.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/Shell/RestTrustSetting.h"
#include "app/Shell/ShortcutArguments.h"
#include "app/Shell/SingleInstance.h"
#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"
#include "app/Scenes/ProgramCallRequests.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/UserDefaults/AppGroupSignaler.h"
#include "framework/Views/ContactAvatarImages.h"
#include "platform/AppLifecycle.h"
#include "platform/FreedMemory.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "uikit/FontConfiguration.h"
#include "uikit/ImageFormatPlugins.h"
#include "uikit/LateExtensionIconStyle.h"
#include "uikit/QtMainLoop.h"
#include "uikit/QuitApplication.h"
#include "uikit/WindowScene.h"

namespace app {

namespace {

// The write end of the pipe that turns SIGTERM and SIGINT into a quit on
// the main thread (a signal handler may only write a byte).
int runSignalPipe[2] = {-1, -1};

void runSignalHandler(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(runSignalPipe[1], &byte, 1);
}

bool runHasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Holds the settings' change watches for the run's start; a run that ends
// before its window (a second start handing over, say) leaves none held.
struct HeldSettingWatches {
    HeldSettingWatches() { framework::AppGroupSignaler::holdWatches(); }
    ~HeldSettingWatches() {
        if (framework::AppGroupSignaler::holdingWatches()) framework::AppGroupSignaler::armHeldWatches();
    }
    HeldSettingWatches(const HeldSettingWatches&) = delete;
    HeldSettingWatches& operator=(const HeldSettingWatches&) = delete;
};

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, ServiceEnvironment{}); }

int run(int argc, char** argv, ServiceEnvironment environment) {
    // Two heap arenas serve the program's threads, and their free tops go
    // back to the system. Set here, not in main, so that whoever runs the
    // program through this entry (its tests, the local PBX) runs the same heap.
    platform::setProgramHeapPolicy();
    if (!runHasDisplay()) {
        std::fprintf(stderr,
                     "Calvoria needs a display: none found (set DISPLAY or WAYLAND_DISPLAY, or run with "
                     "QT_QPA_PLATFORM=offscreen)\n");
        return 2;
    }
    uikit::loadFontConfigurationSoon();
    // The hundred settings made before the first window each watch a folder
    // for other processes' changes; those watches are set once the window is
    // up, and each setting then reads its value again.
    const HeldSettingWatches heldSettingWatches;
    std::vector<std::string> arguments(argv, argv + argc);
    // Read before Qt takes the startup notification over.
    const auto launcher = launchingApplication(std::getenv("DESKTOP_STARTUP_ID"));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calvoria"));
    QApplication::setDesktopFileName(QStringLiteral("calvoria"));
    QApplication::setQuitOnLastWindowClosed(false);
    uikit::installLateExtensionIconStyle();
    applyAlternateWindowIcon();

    // A second start brings the main window forward; a desktop-entry action
    // also hands over its shortcut, a "tel:" or "callto:" link its call.
    SingleInstance instance([](const QStringList& handedOver) {
        SceneCoordinator::showMainAppScene();
        if (auto type = shortcutTypeFromArguments(handedOver)) postShortcutItem(*type);
        handOverCallURLs(callURLsFromArguments(handedOver));
    });
    QStringList qtArguments;
    for (const auto& argument : arguments) qtArguments << QString::fromStdString(argument);
    switch (instance.claim(qtArguments)) {
        case SingleInstance::Role::handedOver:
            return 0;
        case SingleInstance::Role::failed:
            std::fprintf(stderr, "Calvoria: could not check for a running instance\n");
            return 1;
        case SingleInstance::Role::first:
            break;
    }
    uikit::loadImageFormatPluginsSoon();
    MacCallView::prepareIcon();

    auto loop = std::make_shared<uikit::QtMainLoop>();
    platform::MainQueue::install(loop);
    // Voice recordings are kept only while their recorder is open: what an
    // ended run left behind goes now (this is the one running instance).
    VoiceRecordViewController::removeLeftoverRecordings();
    // Persons handed to the assistant and other processes carry the
    // contacts' avatars.
    framework::ContactAvatarImages::installAsPersonPictureProvider();

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, runSignalPipe) != 0) return 1;
    QSocketNotifier signalNotifier(runSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(runSignalPipe[0], &byte, 1);
        uikit::quitApplication();
    });
    struct sigaction action {};
    action.sa_handler = runSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // The PBX's trust anchors: the setting, unless the caller chose its own.
    if (!environment.restOptions.transport.caFile)
        environment.restOptions.transport.caFile = restCaFileSetting();
    auto neighbours = std::make_shared<ProcessNeighbours>(arguments, std::move(environment));
    AppDelegate delegate(neighbours, platform::NotificationCenter::defaultCenter());
    // A desktop-entry action's shortcut is the launch's shortcut item.
    std::vector<std::pair<std::string, std::string>> launchOptions;
    if (auto type = shortcutTypeFromArguments(qtArguments)) launchOptions.emplace_back(AppDelegate::kShortcutItemLaunchKey, *type);
    delegate.didFinishLaunching(launchOptions);
    neighbours->afterFirstWindow([] { platform::GlobalQueue::async([] { framework::AppGroupSignaler::armHeldWatches(); }); });

    LifecycleBridge lifecycle(platform::AppLifecycle::shared(), platform::NotificationCenter::defaultCenter());
    lifecycle.attach();

    // Closing the main window quits, as Ctrl+Q does.
    installSceneManifest([] { uikit::quitApplication(); });
    installEntryBubbleActions(programEntryActionServices());
    installTimelineBubbleActions(programTimelineActionServices());
    ChatMessageBubble::installActions([services = programChatMessageActionServices()](const ChatMessagePtr& message) {
        return chatMessageActions(message, services);
    });
    SceneDelegate::callRequests() = makeProgramCallRequests();
    // The main scene connects with what the start brought: its call links,
    // the desktop-entry action's shortcut, the application that started it,
    // and a notification click that came while it started.
    uikit::ConnectionOptions start;
    start.urlContexts = callURLsFromArguments(qtArguments);
    start.shortcutItem = shortcutTypeFromArguments(qtArguments);
    start.sourceApplication = launcher;
    uikit::SceneApplication::shared().requestSceneSessionConnection(std::move(start), [](uikit::ConnectionOptions& options) {
        if (auto notifications = QVRUserNotificationManager::existing())
            options.notificationResponse = notifications->takeLaunchResponse();
    });

    const int code = application.exec();
    delegate.applicationWillTerminate();
    // A number normalised in the last seconds is not yet in the cache file.
    framework::NumberFormatter::writeSharedCacheIfChanged();
    uikit::SceneApplication::shared().closeAll();
    SceneDelegate::callRequests().reset();

    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    platform::MainQueue::uninstall();
    ::close(runSignalPipe[0]);
    ::close(runSignalPipe[1]);
    runSignalPipe[0] = runSignalPipe[1] = -1;
    return code;
}

}  // namespace app
