// The information page, sending logs and the imprint and licence pages on
// the offscreen platform: a log folder of fixture groups in a temporary
// folder (sizes from the file system, sparse files), a recording stand-in
// for the mail program and the share dialog, the real "xdg-email" path
// with a recording script and without one, and the notification rows
// against a private session bus with and without a notification server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/DazErerLogger.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/Service/LogSending/LogMailOrShare.h"
#include "app/Service/LogSending/LogSendingFiles.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/ImpressumViewController.h"
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/ViewController/Settings/View/LicenceViewController.h"
#include "app/ViewController/Settings/View/LogSendenRow.h"
#include "app/ViewController/Settings/View/LogViewer/LogFileGroupsView.h"
#include "app/ViewController/Settings/View/SettingsInfoTableViewController.h"
#include "app/Views/SettingsLinks.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "platform/UserNotificationCenter.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "SettingsPageDriver.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using framework::L10n;
namespace fs = std::filesystem;
constexpr std::uintmax_t kMiB = 1048576;

// Records what the flow hands on; answers mails as told.
class RecordingMailOrShare : public LogMailOrShare {
public:
    // One call to mail() as it arrived. overlayShown is a reading taken at the moment of the call,
    // so a test can check the order of events after the flow has ended.
    struct Mail {
        std::string subject;
        std::string body;
        std::vector<fs::path> attachments;
        bool overlayShown = false;
    };
    // Answers through `done` before it returns, so whatever the flow does on success or refusal
    // has begun by the time the caller goes on. A test that wants a refusal has to set `accept`
    // before it starts the flow.
    void mail(const std::string& subject, const std::string& body, const std::vector<fs::path>& attachments,
              std::function<void(bool)> done) override {
        // The overlay may sit in whichever window is open, so the descendants of every top-level
        // widget are looked at. An indicator that still exists but is hidden does not count.
        bool overlay = false;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* indicator : top->findChildren<ModalActivityIndicatorViewController*>())
                overlay = overlay || indicator->isVisible();
        // Recorded before `done` runs, so code reached from the callback already finds this mail
        // in the list.
        mails.push_back({subject, body, attachments, overlay});
        done(accept);
    }
    // Adds one entry per call, even for an empty file list, so the outer size counts the calls and
    // each inner vector holds what one call offered.
    void share(QWidget*, const std::vector<fs::path>& files) override { shared.push_back(files); }

    bool accept = true;
    std::vector<Mail> mails;
    std::vector<std::vector<fs::path>> shared;
};

// The entries of a ZIP archive, as unzip lists them.
std::vector<std::string> zipEntries(const fs::path& archive) {
    std::vector<std::string> entries;
    // The shell splits on spaces, hence the quotes around the path. zipinfo's own messages are
    // dropped, and a failure shows up as an empty list.
    const std::string command = "zipinfo -1 '" + archive.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty result can mean an empty archive or one that could not be listed. A check that some
    // entry is absent therefore needs a check beside it that another entry is present.
    if (!pipe) return entries;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        // fgets leaves the line ending in the buffer. It has to come off, or a comparison with the
        // end of the name would never match.
        std::string entry(line);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        entries.push_back(entry);
    }
    ::pclose(pipe);
    return entries;
}

// Compares only the end of each name, so a folder in front of it does not matter. The size test
// comes first because the subtraction is unsigned and would wrap for a short entry:
// "App_1.log.txt" has 13 characters and "App_Info.txt" 12, so the comparison starts at index 1.
bool anyEndsWith(const std::vector<std::string>& entries, const std::string& tail) {
    for (const auto& entry : entries)
        if (entry.size() >= tail.size() && entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

// Runs the settings pages against a temporary folder, with the three global link sets replaced by
// recorders and fixed answers. Background work and the wait for the SIP restart run inline, so a
// test needs only drain() and, for delays, the driver's clock. The links hold lambdas that capture
// the fixture, which is why TearDown has to put the saved ones back.
class InfoPage : public ::testing::Test, protected apptest::SettingsPageDriver {
protected:
    InfoPage() : SettingsPageDriver(1200) {}
    void SetUp() override {
        uikit::OffscreenApp::instance();
        qvrsimpleui::KitPlatform::setDesktop(true);
        auto dir = testsupport::TempDir::create("infopage");
        ASSERT_TRUE(dir.ok());
        // Moved into the fixture because the local result ends with SetUp, while the folder is
        // needed for the whole test.
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        fs::create_directories(dir_->path() / "group");
        fs::create_directories(logs());
        // The preferences file lies inside the temporary folder, so a test neither reads nor
        // changes the user's own settings.
        store = std::make_unique<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(dir_->path() / "group" / "Preferences" / "group.json"),
            dir_->path() / "group"));
        // The copies must be taken before the first assignment below, since current() hands out
        // the shared object itself and TearDown writes these copies back.
        savedSettings_ = SettingsLinks::current();
        savedInfo_ = InfoPageLinks::current();
        savedSending_ = LogSendingLinks::current();
        SettingsLinks::current().defaults = [this]() -> framework::SharedDefaults& { return *store; };
        SettingsLinks::current().settingsManager = [] { return nullptr; };
        // Takes ownership of each screen instead of showing it. A test that gives a screen to
        // another parent has to release it from `popovers` first.
        SettingsLinks::current().openPopover = [this](QWidget* screen) { popovers.emplace_back(screen); };
        auto& info = InfoPageLinks::current();
        info.version = [] { return std::string("4.2.0"); };
        info.buildNumber = [] { return std::string("917"); };
        // Calls the member at the time of asking rather than copying it now, so a test can swap
        // `notificationsAllowed` after SetUp and the next page follows it.
        info.notificationsAllowed = [this] { return notificationsAllowed(); };
        info.contactsAuthorised = [] { return false; };
        info.resetLoggerLogLevel = [this](qvlogging::VerbosityLevel level) { loggerLevels.push_back(level); };
        info.setChatLibraryLevel = [this](qvlogging::ChatLibLogLevel level) { chatLevels.push_back(level); };
        // Treats the restart as finished at once. The counter shows that the page did go through
        // this wait and did not set the SIP level directly.
        info.afterSIPRestartFinished = [this](std::function<void()> work) {
            ++restartWaits;
            work();
        };
        info.setSIPLogLevel = [this](std::int32_t level) { sipLevels.push_back(level); };
        // Runs the work in the caller's own call, so its result is there without waiting for a
        // thread. A test can replace this with a function that drops the work to hold a page in
        // its state before the answer.
        info.background = [](std::function<void()> work) { work(); };
        info.openAppSettings = [this](SystemPreferenceTarget target) { settingsOpened.push_back(target); };
        auto& sending = LogSendingLinks::current();
        // Lists the folder afresh on each call, so log files a test creates after SetUp are found.
        sending.groups = [this] { return LogFileGroup::group(listing()); };
        sending.logHeader = [] { return std::string("Version: 4.2.0\nServer: pbx.example"); };
        sending.mailOrShare = [this] { return recorder; };
        sending.background = [](std::function<void()> work) { work(); };
    }
    // The order matters: the widgets go and queued work runs while the links still lead to the
    // fixture. Restoring them earlier would let late callbacks reach the real services; leaving
    // them out would keep lambdas with a dangling `this`.
    void TearDown() override {
        stack.reset();
        popovers.clear();
        drain();
        SettingsLinks::current() = savedSettings_;
        InfoPageLinks::current() = savedInfo_;
        LogSendingLinks::current() = savedSending_;
    }

    fs::path logs() const { return dir_->path() / "logs"; }
    // directory_iterator promises no order, so a newest-first order in an expectation has to come
    // from the code under test.
    std::vector<fs::path> listing() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(logs())) files.push_back(entry.path());
        return files;
    }
    // A sparse file of `size` bytes, changed `age` ago.
    fs::path logFile(const std::string& name, std::uintmax_t size, std::chrono::minutes age) {
        const fs::path file = logs() / name;
        // The stream is a temporary and closes at the end of this statement, so the byte is on
        // disk before the file is resized.
        std::ofstream(file) << "x";
        fs::resize_file(file, size);
        // Must be the last step: writing and resizing both set the modification time to now and
        // would undo the age.
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
        return file;
    }

    // Searches the whole window by object name. Null means either that there is no stack or that
    // no such box exists, so a test for absence should follow a step that has shown a page.
    QMessageBox* box(const char* name) {
        return stack ? stack->window()->findChild<QMessageBox*>(QString::fromLatin1(name)) : nullptr;
    }
    void clickButton(QMessageBox* sheet, const std::string& text) {
        // A fatal assertion in a helper leaves only the helper. The calling test goes on and meets
        // the failure again in its later checks.
        ASSERT_NE(sheet, nullptr);
        for (auto* button : sheet->buttons())
            if (button->text().toStdString() == text) {
                // Returns right after the click and the drain, because the click may close the
                // sheet and the loop must not touch its buttons again.
                QTest::mouseClick(button, Qt::LeftButton);
                drain();
                return;
            }
        FAIL() << "no button " << text;
    }
    // The page with only the send-log row, and the choice made.
    void sendLogs(const std::string& choice) {
        // Uses a bare table instead of the information page, so the flow is tested apart from the
        // sections around the row. `choice` is compared with the button's text and has to be the
        // localised string.
        auto* page = show(new qvrsimpleui::QVSimpleTableViewController);
        page->setSimpleSections({qvrsimpleui::QVSimpleTableViewSection::make()->withRows(
            [page] { return qvrsimpleui::RowList{logSendenRow(page)}; })});
        drain();
        tap(*page, 0, 0);
        clickButton(box("LogSendingOptions"), choice);
        // Work run by one drain may queue more for the next, so a single pass could stop halfway
        // through the flow.
        for (int i = 0; i < 5; ++i) drain();
    }

    std::function<bool()> notificationsAllowed = [] { return true; };
    // Declared before `store`, and so destroyed after it: the folder outlives the preferences that
    // are kept in it.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::unique_ptr<framework::SharedDefaults> store;
    SettingsLinks savedSettings_;
    InfoPageLinks savedInfo_;
    LogSendingLinks savedSending_;
    std::vector<std::unique_ptr<QWidget>> popovers;
    // The sending link hands out this same object each time, so the calls of several flows in one
    // test add up here until the test clears them.
    std::shared_ptr<RecordingMailOrShare> recorder = std::make_shared<RecordingMailOrShare>();
    std::vector<qvlogging::VerbosityLevel> loggerLevels;
    std::vector<qvlogging::ChatLibLogLevel> chatLevels;
    std::vector<std::int32_t> sipLevels;
    int restartWaits = 0;
    std::vector<SystemPreferenceTarget> settingsOpened;
};

// --- which files are sent --------------------------------------------------

TEST_F(InfoPage, EachGroupTakesItsNewestFilesUpToFourMiB) {
    // Group "big": its newest file alone is over the budget, so nothing of
    // it goes, though an older small file would fit.
    logFile("big_1.log", 4 * kMiB + 1, 1min);
    logFile("big_2.log", 10, 5min);
    // Group "exact": exactly 4 MiB together: both, newest first.
    const auto exactNew = logFile("exact_1.log", 3 * kMiB, 1min);
    // 3 MiB + 1 MiB = 4194304 bytes, which is the limit itself and still allowed. The file
    // big_1.log has 4194305 bytes and fails by a single byte.
    const auto exactOld = logFile("exact_2.log", kMiB, 2min);
    // Group "walk": a vanished file is skipped and the walk goes on; the
    // third file takes the group over the budget and ends it.
    const auto walkNew = logFile("walk_1.log", 2 * kMiB, 1min);
    // 2 MiB + 2 MiB fills the budget exactly, so the single byte of walk_3.log is enough to go
    // over it.
    const auto walkMid = logFile("walk_2.log", 2 * kMiB, 3min);
    logFile("walk_3.log", 1, 4min);
    // The name up to the underscore becomes the title, and the loop below relies on it to find
    // "walk". The vanished path has to be added by hand because listing() returns only files that
    // exist.
    auto groups = LogFileGroup::group(listing());
    for (auto& group : groups)
        if (group.title == "walk") group.logfileURLS.push_back(logs() / "walk_gone.log");

    // The expected list also fixes the order between groups: "exact" comes before "walk", and
    // "big" adds nothing.
    const auto chosen = logsending::collectLogFiles(groups);
    EXPECT_EQ(chosen, (std::vector<fs::path>{exactNew, exactOld, walkNew, walkMid}));

    EXPECT_TRUE(logsending::collectLogFiles({}).empty());
    // The comparison is tried in both directions, then with a missing file on either side. A file
    // whose time cannot be read gives false in both places, so it never counts as newer and
    // nothing counts as newer than it.
    EXPECT_TRUE(logsending::isNewerLogFile(exactNew, exactOld));
    EXPECT_FALSE(logsending::isNewerLogFile(exactOld, exactNew));
    EXPECT_FALSE(logsending::isNewerLogFile(logs() / "gone", exactOld));
    EXPECT_FALSE(logsending::isNewerLogFile(exactNew, logs() / "gone"));
}

TEST_F(InfoPage, NamesForMailAndShareAndThePrivateArchiveFolder) {
    struct Case {
        const char* file;
        const char* attached;
    };
    // The rule looks at the last letters, not at the extension: "bundlezip" has no dot and is
    // kept, while "notes.ZIP" is in capitals and becomes "notes.txt". A name without an extension
    // gains ".txt".
    for (const Case& c : {Case{"/x/iOSLogs_2026-12-19T10_00_00.zip", "iOSLogs_2026-12-19T10_00_00.zip"},
                          Case{"/x/App_main.log", "App_main.txt"}, Case{"/x/notes.ZIP", "notes.txt"},
                          Case{"/x/bundlezip", "bundlezip"}, Case{"/x/plain", "plain.txt"}})
        EXPECT_EQ(logsending::attachmentName(c.file), c.attached) << c.file;

    // Sharing goes by the exact lower-case extension, so "b.LOG" and "e.Zip" drop out along with
    // the text file. The remaining paths keep their order.
    EXPECT_EQ(logsending::shareableFiles({"/x/a.log", "/x/b.LOG", "/x/c.zip", "/x/d.txt", "/x/e.Zip"}),
              (std::vector<fs::path>{"/x/a.log", "/x/c.zip"}));
    EXPECT_EQ(logsending::mailBody("H"), "---------------- \r\nH");

    const auto folder = logsending::makePrivateFolder();
    ASSERT_TRUE(folder);
    // The word `struct` is needed because a function named stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits: full access
    // for the owner and none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // No log files at all: the archive still comes, with the header alone.
    const auto archive = logsending::makeArchive({}, "Version: 1", *folder);
    ASSERT_TRUE(archive.ok()) << archive.error;
    EXPECT_EQ(archive.archive.extension(), ".zip");
    EXPECT_EQ(archive.archive.parent_path(), *folder);
    const auto entries = zipEntries(archive.archive);
    // This check gives the next one its meaning: it proves that the archive could be listed, while
    // an empty list would pass the check for missing logs by itself.
    EXPECT_TRUE(anyEndsWith(entries, "App_Info.txt"));
    EXPECT_FALSE(anyEndsWith(entries, ".log.txt"));
    fs::remove_all(*folder);

    // The next archive's folder replaces the last one, contents, archive and
    // the lock it left beside the folder.
    const auto first = logsending::replaceArchiveFolder();
    ASSERT_TRUE(first);
    ASSERT_TRUE(logsending::makeArchive({}, "Version: 1", *first).ok());
    const auto lock = qvlogging::LogZIPFileCreation::runLockFile(*first);
    // The lock must be seen to exist first. Otherwise its absence after the second call would
    // prove nothing.
    ASSERT_TRUE(fs::exists(lock));
    const auto second = logsending::replaceArchiveFolder();
    ASSERT_TRUE(second);
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_TRUE(fs::is_directory(*second));
    // No further call follows to replace this folder, so the test removes it itself.
    fs::remove_all(*second);
}

// --- the send-log flow -------------------------------------------------------

TEST_F(InfoPage, MailGetsOneArchiveAndTheHeaderAndNoMailProgramEndsInTheAlert) {
    logFile("App_1.log", 100, 1min);
    logFile("App_2.log", 100, 2min);
    // Set before the flow starts, since the recorder answers inside mail() and the alert depends
    // on that answer.
    recorder->accept = false;
    sendLogs(L10n::sendMail());

    ASSERT_EQ(recorder->mails.size(), 1u);
    const auto& mail = recorder->mails.front();
    EXPECT_EQ(mail.subject, L10n::mailLogDataSubject());
    EXPECT_EQ(mail.body, "---------------- \r\nVersion: 4.2.0\nServer: pbx.example");
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments.front().extension(), ".zip");
    const auto entries = zipEntries(mail.attachments.front());
    // A log goes into the archive under its own name with ".txt" added, so App_1.log ends up as
    // App_1.log.txt.
    EXPECT_TRUE(anyEndsWith(entries, "App_1.log.txt"));
    EXPECT_TRUE(anyEndsWith(entries, "App_Info.txt"));
    // The overlay went before the mail was handed on.
    EXPECT_FALSE(mail.overlayShown);

    auto* alert = box("SettingsAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), L10n::error());
    EXPECT_EQ(alert->informativeText().toStdString(), L10n::mailAccountNotConfigured());
}

TEST_F(InfoPage, ShareOffersOnlyLogAndZipFilesAndCancelDoesNothing) {
    // The log folder is empty here, so the one file offered is an archive that holds the header
    // alone.
    sendLogs(L10n::shareContentLogs());
    ASSERT_EQ(recorder->shared.size(), 1u);
    ASSERT_EQ(recorder->shared.front().size(), 1u);
    EXPECT_EQ(recorder->shared.front().front().extension(), ".zip");
    EXPECT_EQ(box("SettingsAlert"), nullptr);

    auto* page = show(new qvrsimpleui::QVSimpleTableViewController);
    // Calls the last step directly with made-up paths, which shows that the filter goes by name
    // and does not ask whether the files exist.
    presentLogFiles(page, {"/x/a.log", "/x/b.LOG", "/x/c.zip", "/x/d.txt"}, nullptr, false);
    ASSERT_EQ(recorder->shared.size(), 2u);
    EXPECT_EQ(recorder->shared.back(), (std::vector<fs::path>{"/x/a.log", "/x/c.zip"}));

    // Cleared so that an empty list afterwards speaks for the cancelled flow alone and not for the
    // two calls before it.
    recorder->shared.clear();
    sendLogs(L10n::cancel());
    EXPECT_TRUE(recorder->shared.empty());
    EXPECT_TRUE(recorder->mails.empty());
}

TEST_F(InfoPage, DesktopMailRunsXdgEmailAndReportsItsAbsence) {
    const char* savedPath = std::getenv("PATH");
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    const std::string oldPath = savedPath ? savedPath : "";
    const fs::path bin = dir_->path() / "bin";
    fs::create_directories(bin);
    const fs::path record = dir_->path() / "xdg-email.args";
    {
        // The inner block closes the file before it is run. Linux refuses to execute a file that
        // is still open for writing, and buffered text might not have been written yet.
        std::ofstream script(bin / "xdg-email");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    auto desktop = LogMailOrShare::desktop();
    auto send = [&] {
        // Three outcomes are kept apart: sent, refused, and no answer within ten seconds. The last
        // leaves the optional empty, so it matches neither expected value.
        std::optional<bool> answer;
        desktop->mail("Subject", "Body", {"/x/iOSLogs_1.zip"}, [&](bool sent) { answer = sent; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
        return answer;
    };

    ::setenv("PATH", bin.c_str(), 1);
    // PATH now names only the test's folder, so an xdg-email installed on the machine cannot be
    // picked up. The script still works because it names /bin/sh in full and printf is built into
    // the shell.
    EXPECT_EQ(send(), std::optional<bool>(true));
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The script writes each argument on its own line, so this compares their number and order as
    // well as their text. A value split at a space would show up as an extra line.
    EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--subject", "Subject", "--body", "Body", "--attach",
                                              "/x/iOSLogs_1.zip"}));

    // A mail program that fails, and none at all.
    { std::ofstream(bin / "xdg-email") << "#!/bin/sh\nexit 3\n"; }
    // Overwriting the file keeps its permissions, so the script does start and the refusal comes
    // from its exit status 3.
    EXPECT_EQ(send(), std::optional<bool>(false));
    fs::remove(bin / "xdg-email");
    // With the script gone, the program cannot be started at all. The caller must still hear false
    // through the same callback, or it would wait forever.
    EXPECT_EQ(send(), std::optional<bool>(false));
    ::setenv("PATH", oldPath.c_str(), 1);
}

// --- the information page -----------------------------------------------------

TEST_F(InfoPage, TapPatternsRevealTheDebugSectionAndAWrongTapBlocksIt) {
    struct Case {
        std::string taps;
        bool revealed;
    };
    // A pattern has to match from the first tap. "vvbvbvbvb" contains both working patterns
    // further in, yet its second v has already spoilt it. "bvbvbvv" stays revealed, because a tap
    // after the pattern is complete does not take the section away, and "bvbvb" is one tap short.
    for (const Case& c : {Case{"vbvbvbvb", true}, Case{"bvbvbv", true}, Case{"vvbvbvbvb", false},
                          Case{"bvbvbvv", true}, Case{"bvbvb", false}}) {
        // A new page for each case, since the taps collect in muster() and a wrong one blocks the
        // page for good.
        auto* page = show(new SettingsInfoTableViewController);
        for (char letter : c.taps) tap(*page, 0, letter == 'v' ? 0 : 1);
        EXPECT_EQ(page->showDebugInfo(), c.revealed) << c.taps;
        EXPECT_EQ(page->muster(), c.taps);
        if (!c.revealed) {
            EXPECT_EQ(page->simpleSections().size(), 3u) << c.taps;
            continue;
        }
        // The debug section goes in at index 1 and pushes the log section to 2, so the row
        // positions used below hold only after the reveal.
        ASSERT_EQ(page->simpleSections().size(), 4u);
        EXPECT_EQ(rowTitles(*page, 1), (std::vector<std::string>{"Debug Options", "Show Logs"}));
        EXPECT_EQ(rowTitles(*page, 2).back(), L10n::sendLogData());
        // "Debug Options" opens the developers' page on the stack.
        tap(*page, 1, 0);
        EXPECT_EQ(stack->top()->objectName(), QStringLiteral("SettingsDebugViewController")) << c.taps;
        // "Show Logs" opens the log viewer in a window of its own.
        auto& pending = SceneCoordinator::pendingPopovers();
        // The list of parked windows is shared by the whole process, so the test compares with the
        // count before the tap instead of expecting one entry.
        const auto before = pending.size();
        tap(*page, 1, 1);
        ASSERT_EQ(pending.size(), before + 1) << c.taps;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            // Picks the entry by what it contains, so windows parked by others stay. The
            // controller is deleted while the iterator is still valid, and the loop ends after
            // erase because that invalidates it. If nothing matches, the count stays one too high
            // and the check below fails.
            if (!it->second.viewController->findChild<LogFileGroupsView*>()) continue;
            delete it->second.viewController;
            pending.erase(it);
            break;
        }
        EXPECT_EQ(pending.size(), before) << "the parked window holds the log viewer";
    }
    auto* page = show(new SettingsInfoTableViewController);
    EXPECT_EQ(rowTitles(*page, 0), (std::vector<std::string>{L10n::settingsVersion(), L10n::buildNumber(),
                                                            L10n::impressumTitle(), L10n::licences()}));
    EXPECT_EQ(page->simpleSections().at(0)->rows.at(0)->detailText(), "4.2.0");
    EXPECT_EQ(page->simpleSections().at(0)->rows.at(1)->detailText(), "917");
}

TEST_F(InfoPage, VerboseReachesLoggerAndChatLibraryAtOnceAndSipAfterOneAndAHalfSeconds) {
    // Starts from a different level, so that choosing "Verbose" is a real change and not a repeat
    // of the stored value.
    store->preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::info);
    auto* page = show(new SettingsInfoTableViewController);
    auto* hosting = qobject_cast<qvrsimpleui::HostingCell*>(cell(*page, 1, 0));
    ASSERT_NE(hosting, nullptr);
    auto* view = qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(hosting->contentController());
    ASSERT_NE(view, nullptr);
    QComboBox* combo = view->picker();
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->itemText(5).toStdString(), "Verbose");
    combo->setCurrentIndex(5);
    // Qt emits `activated` only when a user picks an item, not when the index is set from code, so
    // the signal is sent by hand.
    Q_EMIT combo->activated(5);
    drain();

    EXPECT_EQ(store->preferedVerbosityLevel.wrappedValue(), qvlogging::VerbosityLevel::verbose);
    // Comparing with a list of one also proves that the level was passed on once and not repeated
    // by a rebuild of the page.
    EXPECT_EQ(loggerLevels, std::vector<qvlogging::VerbosityLevel>{qvlogging::VerbosityLevel::verbose});
    EXPECT_EQ(chatLevels, std::vector<qvlogging::ChatLibLogLevel>{qvlogging::dazErerLoglevel(qvlogging::VerbosityLevel::verbose)});
    EXPECT_TRUE(sipLevels.empty());
    // 1499 ms is one short of the delay, and the single millisecond below completes 1500. Together
    // they pin the limit from both sides without real waiting.
    main.advance(1499ms);
    drain();
    EXPECT_TRUE(sipLevels.empty());
    main.advance(1ms);
    drain();
    EXPECT_EQ(restartWaits, 1);
    EXPECT_EQ(sipLevels, std::vector<std::int32_t>{6});
}

TEST_F(InfoPage, AppendLogSwitchStoresAndRebuildsAndCrashChoicesComeInOrder) {
    // A fixed starting value, so the one click below has to turn the switch on.
    store->appendCrashReports.setWrappedValue(false);
    auto* page = show(new SettingsInfoTableViewController);
    EXPECT_EQ(rowTitles(*page, 1), (std::vector<std::string>{"", L10n::crashReports(), L10n::appendlogdata(),
                                                            L10n::sendLogData()}));
    // Kept to compare the section objects later: a different one at the same index shows that the
    // section was rebuilt and not just repainted.
    const auto before = page->simpleSections().at(1);
    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 1, 2));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(store->appendCrashReports.wrappedValue());
    EXPECT_NE(page->simpleSections().at(1), before);
    EXPECT_TRUE(page->simpleSections().at(1)->rows.at(2)->isOn());

    // Fetched after the rebuild, because cells taken before it may no longer belong to the table.
    auto* crash = qobject_cast<qvrsimpleui::HostingCell*>(cell(*page, 1, 1));
    ASSERT_NE(crash, nullptr);
    auto* view = qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(crash->contentController());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->picker()->count(), 3);
    EXPECT_EQ(view->picker()->itemText(0).toStdString(), L10n::sendAutomaticly());
    EXPECT_EQ(view->picker()->itemText(1).toStdString(), L10n::alwaysAsk());
    EXPECT_EQ(view->picker()->itemText(2).toStdString(), L10n::nichtSenden());
}

TEST_F(InfoPage, NotificationRowsFollowTheServerOnTheSessionBus) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto permissionRows = [&](bool withServer) {
        // Lives as long as this one call, so the server from the first run is gone before the run
        // without one begins.
        std::unique_ptr<testsupport::NotificationServer> server;
        if (withServer) {
            auto started = testsupport::NotificationServer::start(*bus.value(), false);
            // EXPECT is used because ASSERT contains a plain `return;`, which does not compile in
            // a lambda that returns a value.
            EXPECT_TRUE(started) << started.error();
            if (started) server = std::move(started.value());
        }
        platform::UserNotificationCenter::Options options;
        options.busAddress = bus.value()->address();
        options.timeout = 1000ms;
        auto center = std::make_shared<platform::UserNotificationCenter>(options);
        // Holds the center by shared pointer, since the page may ask again after this lambda has
        // returned.
        notificationsAllowed = [center] {
            return center->permission() == platform::NotificationPermission::granted;
        };
        auto* page = show(new SettingsInfoTableViewController);
        std::vector<bool> on;
        for (const auto& row : page->simpleSections().back()->rows) on.push_back(row->isOn());
        EXPECT_EQ(rowTitles(*page, 2).size(), 5u);
        return on;
    };
    // The first two values come from elsewhere: contacts are refused in SetUp. Just the last three
    // follow the permission, so they alone change when the server is missing.
    EXPECT_EQ(permissionRows(true), (std::vector<bool>{true, false, true, true, true}));
    EXPECT_EQ(permissionRows(false), (std::vector<bool>{true, false, false, false, false}));
    // Each row opens the system's settings at its page.
    auto* shown = qobject_cast<SettingsInfoTableViewController*>(stack->top());
    ASSERT_NE(shown, nullptr);
    for (int row = 0; row < 5; ++row) tap(*shown, 2, row);
    using T = SystemPreferenceTarget;
    EXPECT_EQ(settingsOpened, (std::vector<T>{T::microphone, T::contacts, T::notification, T::notification,
                                              T::notification}));

    // Before the answer only the microphone and contacts rows show.
    InfoPageLinks::current().background = [](std::function<void()>) {};
    auto* page = show(new SettingsInfoTableViewController);
    EXPECT_EQ(rowTitles(*page, 2), (std::vector<std::string>{L10n::microphone(), L10n::lokaleadressen()}));
}

// --- imprint and licences ---------------------------------------------------------

TEST_F(InfoPage, DocumentsLoadFromTheResourcesAndAMissingOneStaysEmpty) {
    auto* imprint = new ImpressumViewController;
    auto navigation = std::make_unique<QVNavigationController>(imprint);
    navigation->resize(500, 500);
    navigation->show();
    drain();
    ASSERT_NE(imprint->webView(), nullptr);
    EXPECT_TRUE(imprint->webView()->toPlainText().contains(QStringLiteral("Legal notice")));
    // Relative links resolve against this address. "Licences.html" below becomes
    // qrc:/legal/Licences.html, and with an empty base it would not be found.
    EXPECT_EQ(imprint->webView()->document()->baseUrl(), QUrl(QStringLiteral("qrc:/legal/impressum.html")));
    // The first page of its own navigation: one "Done", at the right.
    EXPECT_FALSE(imprint->navigationItem().leftBarButtonItems.has_value());
    EXPECT_EQ(imprint->navigationItem().rightBarButtonItems.size(), 1u);
    int doneButtons = 0;
    for (auto* button : navigation->findChildren<QAbstractButton*>())
        doneButtons += button->isVisible() && button->text().toStdString() == L10n::done();
    EXPECT_EQ(doneButtons, 1);
    // A link to the other document resolves inside the resources.
    Q_EMIT imprint->webView()->anchorClicked(QUrl(QStringLiteral("Licences.html")));
    drain();
    EXPECT_TRUE(imprint->webView()->toPlainText().contains(QStringLiteral("libzip")));

    auto* licences = new LicenceViewController;
    // The page is used without a window here, so its view has to be loaded by hand before
    // webView() is asked for its text.
    licences->loadViewIfNeeded();
    EXPECT_TRUE(licences->webView()->toPlainText().contains(QStringLiteral("OpenSSL")));
    EXPECT_EQ(licences->windowTitle().toStdString(), L10n::licences());
    delete licences;

    BundledDocumentViewController missing(QStringLiteral(":/legal/missing.html"), QStringLiteral("Missing"));
    missing.loadViewIfNeeded();
    EXPECT_TRUE(missing.webView()->toPlainText().isEmpty());

    // From the information page on the desktop: a window of its own each,
    // the licences at 500 x 500.
    auto* page = show(new SettingsInfoTableViewController);
    tap(*page, 0, 2);
    tap(*page, 0, 3);
    ASSERT_EQ(popovers.size(), 2u);
    // The popovers arrive in the order of the taps: row 2 is the imprint and row 3 the licences.
    auto* first = qobject_cast<QVNavigationController*>(popovers[0].get());
    auto* second = qobject_cast<QVNavigationController*>(popovers[1].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->findChild<ImpressumViewController*>(), nullptr);
    first->show();  // as its window shows it
    drain();
    // The imprint's window is sized from its text: a reading width, and the
    // whole short text without scrolling (it opened as a narrow strip).
    auto* imprintPage = first->findChild<ImpressumViewController*>();
    EXPECT_EQ(imprintPage->sizeHint().width(), BundledDocumentViewController::kReadingWidth);
    EXPECT_LE(imprintPage->sizeHint().height(), BundledDocumentViewController::kMaxHeight);
    first->resize(first->sizeHint());
    drain();
    EXPECT_GE(first->width(), BundledDocumentViewController::kReadingWidth);
    // A scroll bar whose maximum is 0 has nowhere to go, so the whole text is visible at the
    // suggested size.
    EXPECT_EQ(imprintPage->webView()->verticalScrollBar()->maximum(), 0) << "the text fits";
    ASSERT_NE(second->findChild<LicenceViewController*>(), nullptr);
    EXPECT_EQ(second->findChild<LicenceViewController*>()->sizeHint(), QSize(500, 500));
    EXPECT_GE(second->sizeHint().width(), 500);
}

// In the settings window "Debug Options" opens a window of its own, which the
// scene sizes from the page as it shows: large enough for its rows, and
// titled (it opened as a 68 x 68 window).
TEST_F(InfoPage, DebugOptionsOpenInAWindowSizedForTheirRows) {
    // As a pane of the settings window: on no navigation stack.
    auto pane = std::make_unique<SettingsInfoTableViewController>();
    // The page is not given to show(), so there is no stack to push onto and "Debug Options" has
    // to take the popover path.
    auto* page = pane.get();
    page->resize(500, 1200);
    page->show();
    drain();
    for (char letter : std::string("bvbvbv")) tap(*page, 0, letter == 'v' ? 0 : 1);
    ASSERT_TRUE(page->showDebugInfo());
    tap(*page, 1, 0);
    ASSERT_EQ(popovers.size(), 1u);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the widget to the layout gives it to `window`, which deletes its children. Without
    // the release, the unique_ptr would delete it a second time.
    QWidget* opened = popovers[0].release();  // the window owns it now
    popovers.clear();
    layout->addWidget(opened);
    window.show();
    drain();
    ASSERT_NE(qobject_cast<SettingsDebugViewController*>(opened), nullptr);
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Debug Options"));
    // Read after the window is shown and drained, because the size to check is that of the page
    // with its rows in place.
    const QSize size = opened->sizeHint();
    EXPECT_GE(size.width(), 400) << size.width() << "x" << size.height();
    EXPECT_GE(size.height(), 400) << size.width() << "x" << size.height();
}

}  // namespace
}  // namespace app
