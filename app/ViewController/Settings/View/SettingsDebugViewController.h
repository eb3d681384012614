#pragma once
// The developers' page: the SIP account in use, switches for experimental
// features, local overrides of server-driven settings, and actions that
// reset local chat data, make test data or end the program. Every end of the program is
// the normal termination (SIP unregistered, chat engine and databases
// closed), and it comes only after the action's work has finished: the
// resets run off the main thread first, two switches end the program
// 2.5 s after they were stored. Main thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

// What the page does outside itself; current() starts with the program's
// own, tests replace members and restore them.
struct SettingsDebugLinks {
    std::function<std::optional<std::string>()> pushToken;
    std::function<void(const std::optional<std::string>&)> copyText;
    // Blocking work, run off the main thread.
    std::function<void()> resetLocalChat;
    std::function<void()> resetLocalChatAndDB;
    std::function<void()> removeDBKeys;
    // Blocking work, run on its own serial queue.
    std::function<void()> logContactCluster;
    // The crash reporter's test report, to its local outbox only.
    std::function<void()> testCrash;
    // The application-group container (none without one) and the folder
    // its copy goes into.
    std::function<std::optional<std::filesystem::path>()> appGroupContainer;
    std::function<std::filesystem::path()> documentsFolder;
    // Ends the program normally; called on the main queue.
    std::function<void()> terminate;

    static SettingsDebugLinks& current();
    static SettingsDebugLinks production();
};

class SettingsDebugViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    // A window of its own takes this size: the rows' width and height, up to
    // a screenful (the rest scrolls).
    QSize sizeHint() const override;
    static constexpr int kMinimumWidth = 460;
    static constexpr int kMaximumHeight = 700;
    static constexpr std::chrono::milliseconds kExitDelay{2500};
    static constexpr int kGeneratedContacts = 100;
    // The switch that keeps crash and usage reporting from starting.
    static constexpr const char* kReportingSwitchTitle = "Disable Crash and Usage Reporting";
    explicit SettingsDebugViewController(QWidget* parent = nullptr);
    void rebuild();

protected:
    void viewDidLoad() override;

private:
    qvrsimpleui::SectionList sipSectionDEV();
    static qvrsimpleui::QVSimpleTableViewRow::Ptr themeRow();
};

}  // namespace app
