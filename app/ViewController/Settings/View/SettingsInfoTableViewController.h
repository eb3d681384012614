#pragma once
// The information page of the settings: version and build (taps on them
// collect letters; "vbvbvbvb" or "bvbvbv" reveal the debug section for the
// life of the page, and a tap that leaves both patterns behind blocks it
// until a new page is made), the imprint and licences, the logging
// settings (verbosity, crash reports, appended logs, sending logs) and the
// permissions the desktop grants. A verbosity change reaches the program's
// logger and the chat library at once and the SIP stack 1.5 s later (main
// queue clock), after any SIP restart. The notification rows follow
// whether a notification server answers on the session bus; that question
// is asked off the main thread each time the page appears. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QVLogging/ChatLibLogLevel.h"
#include "QVLogging/VerbosityLevel.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Util/Extensions/SystemPreferenceTarget.h"

namespace app {

// What the page uses outside itself; current() starts with the program's
// own, tests replace members and restore them.
struct InfoPageLinks {
    std::function<std::string()> version;
    std::function<std::string()> buildNumber;
    // Whether a notification server takes the program's notifications;
    // blocking, run off the main thread.
    std::function<bool()> notificationsAllowed;
    // Whether the vCard folder is authorised.
    std::function<bool()> contactsAuthorised;
    std::function<void(qvlogging::VerbosityLevel)> resetLoggerLogLevel;
    std::function<void(qvlogging::ChatLibLogLevel)> setChatLibraryLevel;
    // Runs the work once no SIP restart is under way (any thread).
    std::function<void(std::function<void()>)> afterSIPRestartFinished;
    std::function<void(std::int32_t)> setSIPLogLevel;
    std::function<void(std::function<void()>)> background;
    // Opens the system's settings at a permission's page.
    std::function<void(SystemPreferenceTarget)> openAppSettings;

    static InfoPageLinks& current();
    static InfoPageLinks production();
};

class SettingsInfoTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSIPLevelDelay{1500};
    static constexpr const char* kVersionPattern = "vbvbvbvb";
    static constexpr const char* kBuildPattern = "bvbvbv";

    explicit SettingsInfoTableViewController(QWidget* parent = nullptr);

    void reloadSections();
    qvrsimpleui::QVSimpleTableViewSection::Ptr infoRows();
    qvrsimpleui::QVSimpleTableViewSection::Ptr debugRows();
    qvrsimpleui::QVSimpleTableViewSection::Ptr loggingSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr permissionSection();
    void appendTap(char letter);
    // Stores the level and hands it on (logger, chat library, SIP stack).
    void changeVerbosity(qvlogging::VerbosityLevel level);

    bool showDebugInfo() const { return showDebugInfo_; }
    const std::string& muster() const { return muster_; }
    const std::optional<bool>& notificationSettings() const { return notificationSettings_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void openLogViewer();
    void openDocument(QWidget* page, QWidget* cell);

    std::optional<bool> notificationSettings_;
    std::string muster_;
    bool showDebugInfo_ = false;
};

}  // namespace app
