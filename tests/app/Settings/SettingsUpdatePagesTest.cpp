// The updates page, the release notes it opens and the problem report
// pages on the offscreen platform. The update feed comes over HTTPS from the
// test server (trusted through its test CA) through the program's update
// service; the updater plug-in is a recording stand-in.
#include <gtest/gtest.h>

#include <QLabel>

#include "LogCapture.h"
#include "QVLogging/LoggerProvider.h"

#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PbxServer.h"
#include "SceneTestSupport.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "UpdateFeedEditions.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Service/MacUpdateService.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/FeedbackAnotateViewController.h"
#include "app/ViewController/Settings/View/FeedbackViewController.h"
#include "app/ViewController/Settings/View/ReleaseNotesPresenter.h"
#include "app/Views/SettingsLinks.h"
#include "app/ViewController/Settings/View/SettingsUpdateViewController.h"
#include "app/ViewController/Settings/View/VersionInfoViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "platform/HttpClient.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "SettingsPageDriver.h"
#include "uikit/TableCell.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using apptest::pbx;
using framework::L10n;
using Version = AppCastInfo::Version;

// The notes sit in a CDATA section, so markup such as <p> reaches the feed parser as plain
// characters; notes holding "]]>" would end that section early. Version and build go into
// attributes unescaped, so they must hold no quote, ampersand or angle bracket.
std::string feedItem(const std::string& notes, const std::string& shortVersion, const std::string& build) {
    return "<item><title>v</title><description><![CDATA[" + notes +
           "]]></description><enclosure url=\"https://example.invalid/a.deb\" sparkle:shortVersionString=\"" +
           shortVersion + "\" sparkle:version=\"" + build + "\"/></item>";
}

// Declares the sparkle prefix that the attributes from feedItem use; without it a namespace-aware
// parser rejects the document. Items keep the order they are given in, and the tests expect the
// sections of the notes page in that order.
std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Calvoria</title>" +
           items + "</channel></rss>";
}

// Replaces the process-wide settings links with lambdas that capture this fixture, so they must be
// put back before the fixture goes. Each test starts with its own defaults file, service, recorded
// plug-in calls and three served feeds.
class UpdatePages : public ::testing::Test, protected apptest::SettingsPageDriver {
protected:
    UpdatePages() : SettingsPageDriver(700) {}
    void SetUp() override {
        uikit::OffscreenApp::instance();
        qvrsimpleui::KitPlatform::setDesktop(true);
        ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready";
        auto dir = testsupport::TempDir::create("updatepages");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        store = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(dir_->path() / "shared.json"), std::nullopt));
        http = platform::HttpClient::create({std::nullopt, pbx().server->caFile()});
        // Set ahead of useService, which hands the service the address of this member. The
        // member's initial value has all three channels off.
        edition = editionWith(true, true, true);
        useService(false);

        // current() returns a reference to shared state, so the copies have to be taken before the
        // assignments below overwrite it.
        savedLinks_ = SettingsLinks::current();
        savedUpdateLinks_ = SettingsUpdateLinks::current();
        SettingsLinks::current().defaults = [this]() -> framework::SharedDefaults& { return *store; };
        auto& links = SettingsUpdateLinks::current();
        // The lambda looks up the service on each call, so a later useService is seen through the
        // same link. The spelled-out return type matters: a deduced one would drop the reference
        // and return a copy.
        links.updateService = [this]() -> const MacUpdateService& { return *service; };
        links.setAutomaticallyChecksForUpdates = [this](bool on) { pluginAutoCheck.push_back(on); };
        // Counts the request whether or not an updater is there. The returned flag tells the
        // caller if one took it; with false the page falls back to reading the feed itself.
        links.checkNow = [this] {
            ++pluginChecks;
            return updaterLoaded;
        };
        links.followCurrentChannel = [this] { ++channelChanges; };
        links.autoUpdateChangable = [this] { return autoChangable; };
        links.includeBetaChangable = [] { return true; };

        // The first item carries build 120, the same as the installed build, and its two
        // paragraphs are expected as two rows on the notes page. The second item is older.
        serve("live-token", feed(feedItem("<p>VLAP-101: Calls keep their hold music</p>\n<p>Faster start</p>", "2.1",
                                          "120") +
                                 feedItem("Older notes", "2.0", "110")));
        serve("beta-token", feed(feedItem("Beta fix vlap-7: for the queue", "2.2", "130")));
        serve("alpha-token", feed(feedItem("Internal build", "2.3", "140")));
    }
    void TearDown() override {
        // The pages go first, then the release notes windows, and drain runs what they left queued
        // while the links still lead to this fixture's store and service. Restoring the links
        // earlier would let late work reach the wrong objects.
        stack.reset();
        windows.clear();
        drain();
        SettingsLinks::current() = savedLinks_;
        SettingsUpdateLinks::current() = savedUpdateLinks_;
    }

    static framework::CalvoriaConfig editionWith(bool live, bool beta, bool alpha) {
        return apptest::updateFeedEdition(live, beta, alpha);
    }
    // The program's update service over the test server; release notes
    // open as windows the test keeps.
    void useService(bool testAccount) {
        MacUpdateService::Options options;
        options.baseAddress = pbx().server->baseUrl();
        options.http = http;
        options.sharedDefaults = store;
        options.edition = &edition;
        // Captured by value, because the parameter is gone by the time the service asks.
        options.isTestAccount = [testAccount] { return testAccount; };
        options.installedBuild = "120";
        // The fixture takes ownership of the content here and keeps it until TearDown. The growth
        // of this list is also how openReleaseNotes learns that a window has opened.
        options.presenter = std::make_shared<ReleaseNotesPresenter>([this](QWidget* content) {
            windows.emplace_back(content);
            content->resize(500, 600);
            content->show();
        });
        // Half of the 10 s that waitFor allows, so a request that times out can still report its
        // failure before the test stops waiting.
        options.timeout = 5000ms;
        service = std::make_unique<MacUpdateService>(options);
    }
    // Answers the token's feed path with status 200 and this body. A second call for the same
    // token changes the answer, which the check-now cases rely on. A failed assertion here leaves
    // only this function, though the test is still marked as failed.
    void serve(const std::string& token, std::string body) {
        ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(MacUpdateService::kFeedPath) + token, {}, 200,
                                            {{"Content-Type", "application/xml"}}, std::move(body)}));
    }

    // Pumps the main queue until `done` holds, at most 10 s of real time.
    bool waitFor(const std::function<bool()>& done) {
        // The queue is drained before the condition is tested, so something already finished
        // returns without sleeping. The condition may be called up to 1000 times, 10 ms apart, and
        // should therefore stand being repeated.
        for (int round = 0; round < 1000; ++round) {
            drain();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Gives the title of the only row in section 1. Any other count comes back as text, for
    // example "<0 rows>", so a comparison fails with a readable message instead of reading a row
    // that is not there.
    std::string releaseNotesRow(const SettingsUpdateViewController& page) {
        const auto rows = rowTitles(page, 1);
        return rows.size() == 1 ? rows.front() : "<" + std::to_string(rows.size()) + " rows>";
    }
    // Selects the release notes row and waits for the window it opens.
    VersionInfoViewController* openReleaseNotes(SettingsUpdateViewController& page) {
        // Counted before the tap, so windows left from an earlier call in the same test are not
        // taken for the new one. The result is null when no window opens in time or its content is
        // not a navigation controller with a version page on top; callers assert on it before use.
        // The page belongs to its window in the list.
        const std::size_t before = windows.size();
        tap(page, 1, 0);
        if (!waitFor([&] { return windows.size() > before; })) return nullptr;
        auto* navigation = qobject_cast<QVNavigationController*>(windows.back().get());
        if (!navigation) return nullptr;
        drain();
        return qobject_cast<VersionInfoViewController*>(navigation->stack()->top());
    }
    // Looks at the last request of any kind the server received, so it is only telling straight
    // after a feed was read. Without a request list, or with an empty one, it gives an empty
    // string.
    std::string lastFeedPath() {
        const auto sent = pbx().server->requests();
        return sent && !sent->empty() ? sent->back().path : std::string();
    }

    // Declared first and so destroyed last: the directory outlasts the store whose file lies in
    // it.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<framework::SharedDefaults> store;
    std::shared_ptr<platform::HttpClient> http;
    framework::CalvoriaConfig edition = editionWith(false, false, false);
    // Holds a pointer to the edition declared above, so it has to be destroyed before that member,
    // which this order ensures.
    std::unique_ptr<MacUpdateService> service;
    SettingsLinks savedLinks_;
    SettingsUpdateLinks savedUpdateLinks_;
    std::vector<std::unique_ptr<QWidget>> windows;
    // Keeps each value passed rather than just the latest, so a test can tell "not called" from
    // "called with false".
    std::vector<bool> pluginAutoCheck;
    int pluginChecks = 0;
    bool updaterLoaded = true;
    int channelChanges = 0;
    bool autoChangable = true;
};

// --- the updates page ----------------------------------------------------------

TEST_F(UpdatePages, LiveChannelRowOpensTheFeedsReleaseNotesInAWindowOfTheirOwn) {
    store->includeBeta.setWrappedValue(false);
    auto* page = show(new SettingsUpdateViewController);
    // The order of these rows is what other tests address by index: 0 is the automatic check, 1
    // the beta switch, 2 the check-now row.
    EXPECT_EQ(rowTitles(*page, 0), (std::vector<std::string>{L10n::macAutoCheckForUpdates(), L10n::macIncludeBetaVersions(),
                                                              L10n::macActionCheckForUpdates()}));
    EXPECT_EQ(releaseNotesRow(*page), L10n::titleReleaseNotes() + "live");

    auto* notes = openReleaseNotes(*page);
    ASSERT_NE(notes, nullptr);
    // Written out in full instead of being built from kFeedPath, so a changed path constant shows
    // up as a failure here.
    EXPECT_EQ(lastFeedPath(), "/v0.1/public/sparkle/apps/live-token");
    EXPECT_EQ(notes->windowTitle().toStdString(), L10n::titleReleaseNotes());
    const auto& sections = notes->simpleSections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->title, L10n::sectionTitleNewVersion("2.1", "120"));
    EXPECT_EQ(sections[1]->title, L10n::sectionTitleNewVersion("2.0", "110"));
    // Each paragraph becomes one row and its <p> tags are gone. The ticket key already leads its
    // line, so the text stays as it was.
    EXPECT_EQ(rowTitles(*notes, 0), (std::vector<std::string>{"VLAP-101: Calls keep their hold music", "Faster start"}));
    EXPECT_EQ(rowTitles(*notes, 1), std::vector<std::string>{"Older notes"});
    // Opening the notes also records a build number as shown. In this setup 120 is both the build
    // of the feed's first item and the installed one.
    EXPECT_EQ(store->releaseNotesShownMacBuildNumber.wrappedValue(), 120);

    // Its own window: a Done button that closes it.
    const auto& left = notes->navigationItem().leftBarButtonItems;
    // The assertion checks presence, count and the element itself from left to right, so the lines
    // below can dereference them.
    ASSERT_TRUE(left && left->size() == 1 && (*left)[0]);
    EXPECT_EQ((*left)[0]->objectName(), "done");
    EXPECT_EQ(qobject_cast<QToolButton*>((*left)[0].data())->text().toStdString(), L10n::done());
}

TEST_F(UpdatePages, BetaSwitchRebuildsTwiceAndTheRowFollowsTheBetaFeed) {
    store->includeBeta.setWrappedValue(false);
    auto* page = show(new SettingsUpdateViewController);
    // Taken after the page is shown, so the later checks measure only the rebuilds that follow and
    // not how many the first display needed.
    const int shown = page->rebuildCount();
    auto* beta = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 0, 1));
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(beta->simpleSwitcth()->isChecked());

    // One click has three effects checked below: the setting is stored, the updater is told once
    // to follow the channel, and the page is rebuilt.
    QTest::mouseClick(beta->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(store->includeBeta.wrappedValue());
    EXPECT_EQ(channelChanges, 1);
    EXPECT_EQ(page->rebuildCount(), shown + 2) << "once directly, once through the setting's publisher";
    EXPECT_EQ(releaseNotesRow(*page), L10n::titleReleaseNotes() + " (beta)");

    auto* notes = openReleaseNotes(*page);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(lastFeedPath(), "/v0.1/public/sparkle/apps/beta-token");
    ASSERT_EQ(notes->simpleSections().size(), 1u);
    // The key is found in lower case and in the middle of the text, moved to the front with a
    // colon, and cut out where it stood. "Beta fix vlap-7: for the queue" thus keeps the two
    // spaces that surrounded it.
    EXPECT_EQ(rowTitles(*notes, 0), std::vector<std::string>{"vlap-7:Beta fix  for the queue"});

    // Written elsewhere (another window, the PBX): the page follows once.
    store->includeBeta.setWrappedValue(false);
    drain();
    EXPECT_EQ(page->rebuildCount(), shown + 3);
    EXPECT_EQ(releaseNotesRow(*page), L10n::titleReleaseNotes() + "live");
}

TEST_F(UpdatePages, TestAccountsFollowTheInternalChannelAndNoChannelMeansNoRow) {
    // Beta is switched on as well, to show that a test account gets the internal feed even when
    // the beta feed is offered and chosen.
    store->includeBeta.setWrappedValue(true);
    useService(true);
    auto* page = show(new SettingsUpdateViewController);
    EXPECT_EQ(releaseNotesRow(*page), L10n::titleReleaseNotes() + " (internal)");
    auto* notes = openReleaseNotes(*page);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(lastFeedPath(), "/v0.1/public/sparkle/apps/alpha-token");
    EXPECT_EQ(rowTitles(*notes, 0), std::vector<std::string>{"Internal build"});

    // The edition changes before the service is made anew, and a fresh page then reads the new
    // service through the link.
    edition = editionWith(false, false, false);
    useService(false);
    auto* empty = show(new SettingsUpdateViewController);
    // The second section remains, just without rows, so code that indexes section 1 keeps working.
    ASSERT_EQ(empty->simpleSections().size(), 2u);
    EXPECT_TRUE(empty->simpleSections()[1]->rows.empty());
}

TEST_F(UpdatePages, AutomaticCheckSwitchIsStoredAndLockedWhenNotChangable) {
    store->macEnableAutoUpdateCheck.setWrappedValue(true);
    autoChangable = false;
    auto* page = show(new SettingsUpdateViewController);
    auto* locked = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 0, 0));
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->simpleSwitcth()->isChecked()) << "shows the stored state";
    // Both ways in are tried, the switch itself and the row around it; neither may change the
    // setting or reach the plug-in.
    QTest::mouseClick(locked->simpleSwitcth(), Qt::LeftButton);
    tap(*page, 0, 0);
    EXPECT_TRUE(store->macEnableAutoUpdateCheck.wrappedValue());
    EXPECT_TRUE(pluginAutoCheck.empty());

    autoChangable = true;
    // A new page is shown because the row of the first one was built while the setting was locked.
    page = show(new SettingsUpdateViewController);
    auto* open = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 0, 0));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_FALSE(store->macEnableAutoUpdateCheck.wrappedValue());
    // Exactly one call, with the new value: the change goes to the stored setting and to the
    // updater alike.
    EXPECT_EQ(pluginAutoCheck, std::vector<bool>{false});

    // Check now reaches the updater on a later turn of the main queue.
    QTest::mouseClick(cell(*page, 0, 2), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(pluginChecks, 0);
    drain();
    EXPECT_EQ(pluginChecks, 1);
}

// No updater loaded (this desktop has none): Check now reads the channel's
// feed and says what it found (it did nothing).
TEST_F(UpdatePages, CheckNowWithoutAnUpdaterTellsTheFeedsAnswer) {
    updaterLoaded = false;
    store->includeBeta.setWrappedValue(false);
    auto* page = show(new SettingsUpdateViewController);
    // Clicks the check-now row, waits for a visible message box and returns its main and
    // informative texts. If none appears within waitFor's limit, the pair is empty and the
    // comparison fails without a null pointer being touched.
    const auto checkNowSays = [&]() -> std::pair<std::string, std::string> {
        QTest::mouseClick(cell(*page, 0, 2), Qt::LeftButton, {}, QPoint(5, 5));
        QMessageBox* shown = nullptr;
        waitFor([&] {
            // findChildren leaves out the widget it is called on, so a box is found through the
            // window that is its parent. The search runs again on each round because the box
            // appears only after the feed has answered.
            for (QWidget* top : QApplication::topLevelWidgets())
                for (auto* box : top->findChildren<QMessageBox*>())
                    if (box->isVisible()) shown = box;
            return shown != nullptr;
        });
        if (!shown) return {};
        std::pair<std::string, std::string> said{shown->text().toStdString(), shown->informativeText().toStdString()};
        // The texts were copied above, so the box can go. Deleting it at once keeps the next case
        // from picking up this answer.
        shown->close();
        delete shown;
        drain();
        return said;
    };
    struct Case {
        std::string feed;  // the live feed's body; empty: the feed answers 500
        std::pair<std::string, std::string> said;
    };
    // Installed is build 120. A feed with 120 and 110 is up to date; one with 110 and then 150
    // offers 2.5, although the newer item comes second. An error status and a document that breaks
    // off give the same failure message.
    const Case cases[] = {
        {feed(feedItem("Now", "2.1", "120") + feedItem("Older", "2.0", "110")),
         {L10n::macUpdateSettings(), L10n::updateCheckUpToDate()}},
        {feed(feedItem("Older", "2.0", "110") + feedItem("Next", "2.5", "150")),
         {L10n::macUpdateAvailable(), L10n::updateCheckNewer("2.5")}},
        {"", {L10n::error(), L10n::updateCheckFailed()}},
        {"<rss><channel><item>", {L10n::error(), L10n::updateCheckFailed()}},
    };
    for (const Case& c : cases) {
        // Adds the served body to a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.feed);
        if (c.feed.empty())
            ASSERT_TRUE(pbx().server->setRoute({"GET", std::string(MacUpdateService::kFeedPath) + "live-token", {}, 500, {}, "{}"}));
        else
            serve("live-token", c.feed);
        EXPECT_EQ(checkNowSays(), c.said);
        EXPECT_EQ(lastFeedPath(), "/v0.1/public/sparkle/apps/live-token");
    }
    EXPECT_TRUE(windows.empty()) << "a check opens no release notes";
}

TEST_F(UpdatePages, TheSettingsWindowsUpdatesPaneIsThisPage) {
    std::unique_ptr<QWidget> page(makeSettingsPage("SettingsUpdateViewController"));
    EXPECT_NE(qobject_cast<SettingsUpdateViewController*>(page.get()), nullptr);

    // A name no page has is the program's own error: logged, and no label
    // with the name on screen.
    auto capture = std::make_shared<apptest::LogCapture>();
    // Added just around the one call under test, so other messages do not count, and removed
    // before the assertions: a failing ASSERT returns at once and would leave the capture in the
    // shared provider.
    qvlogging::LoggerProvider::shared()->add(capture);
    std::unique_ptr<QWidget> unknown(makeSettingsPage("NoSuchPage"));
    qvlogging::LoggerProvider::shared()->remove(capture);
    // Even an unknown name yields a widget, so a caller gets something to show instead of null.
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "No settings page is named NoSuchPage"));
}

// --- release notes without a window -------------------------------------------------

TEST_F(UpdatePages, ReleaseNotesPageIsEmptyWithoutInfoAndKeepsVersionsInFeedOrder) {
    // Another page forms the bottom of the stack, which makes the version page a pushed one and
    // not the first in its own window.
    show(new FeedbackViewController);
    auto* none = new VersionInfoViewController;
    stack->push(none);
    drain();
    EXPECT_TRUE(none->simpleSections().empty());
    EXPECT_FALSE(none->navigationItem().leftBarButtonItems) << "pushed: no Done button";

    // Called without a page, as the mapping from versions to sections needs none. The three notes
    // give no row, two rows and one row.
    const auto sections = VersionInfoViewController::sections(
        {{"<p></p>", "3.0", 300}, {"a\nb", "2.0", 200}, {"c", "1.0", 100}});
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->title, L10n::sectionTitleNewVersion("3.0", "300"));
    EXPECT_TRUE(sections[0]->rows.empty()) << "notes without a line: a titled section";
    EXPECT_EQ(sections[1]->rows.size(), 2u);
    EXPECT_EQ(sections[2]->title, L10n::sectionTitleNewVersion("1.0", "100"));
    EXPECT_EQ(sections[1]->rows[0]->textNumberOfLines(), 0);
    EXPECT_EQ(sections[1]->rows[0]->type(), qvrsimpleui::QVSimpleTableViewRowType::detail);

    // A hostile feed of many versions and lines makes a bounded page.
    std::string manyLines;
    for (int i = 0; i < 600; ++i) manyLines += "line\n";
    const std::vector<XMLUpdateInfo> many(20, XMLUpdateInfo{manyLines, "1", 1});
    std::size_t shown = 0;
    // A title counts as one entry besides its rows. Unbounded, this input would come to 20 × (1 +
    // 600) = 12,020 entries.
    for (const auto& section : VersionInfoViewController::sections(many)) shown += 1 + section->rows.size();
    EXPECT_LE(shown, VersionInfoViewController::kMaxShownEntries);
}

// --- the problem report --------------------------------------------------------------

TEST_F(UpdatePages, ProblemListShowsSixKindsAndOpensTheDescriptionPage) {
    auto* list = show(new FeedbackViewController);
    ASSERT_EQ(list->simpleSections().size(), 1u);
    EXPECT_EQ(list->simpleSections()[0]->title, L10n::reportProblemKindOfProblem());
    const auto titles = rowTitles(*list, 0);
    ASSERT_EQ(titles.size(), 6u);
    EXPECT_EQ(titles.back(), std::string(framework::localizedDescription(framework::KnownProblem::unknown)));

    // The third row must stand for the kind checked below, which ties the row order to the problem
    // the description page receives.
    tap(*list, 0, 2);
    auto* page = qobject_cast<FeedbackAnotateViewController*>(stack->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->problem, framework::KnownProblem::cannotSendMessage);
    EXPECT_EQ(page->label->text().toStdString(), L10n::reportProblemDescribeTheProblem());
    // Label over text view, filling the page.
    EXPECT_EQ(page->label->geometry().top(), 0);
    EXPECT_EQ(page->textview->geometry().bottom(), page->rect().bottom());
    EXPECT_EQ(page->textview->geometry().left(), 0);
    EXPECT_EQ(page->textview->geometry().right(), page->rect().right());
    // The colours are checked as fixed values, black on white, and not as whatever the platform's
    // palette gives.
    EXPECT_EQ(page->label->palette().color(page->label->backgroundRole()), QColor(Qt::white));
    EXPECT_EQ(page->label->palette().color(page->label->foregroundRole()), QColor(Qt::black));

    QTest::keyClicks(page->textview, "It rang on");
    ASSERT_NE(page->sendButton(), nullptr);
    EXPECT_EQ(page->sendButton()->text().toStdString(), L10n::sendLogs());
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    drain();
    // Looked up by object name beneath the page's window. The click has already returned while the
    // alert is open, so showing it does not block the caller.
    auto* alert = page->window()->findChild<QMessageBox*>(QStringLiteral("FeedbackAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), L10n::featureNotSupported());
    alert->accept();
    drain();
    EXPECT_EQ(stack->top(), page) << "the page stays, with its text";
    EXPECT_EQ(page->textview->toPlainText(), "It rang on");
}

TEST_F(UpdatePages, ProblemListWithoutANavigationStackOpensNothing) {
    // Shown as a bare widget, not through the driver's show, so no navigation stack surrounds it
    // and selecting a row has nowhere to push a page.
    auto list = std::make_unique<FeedbackViewController>();
    list->resize(400, 500);
    list->show();
    drain();
    QTest::mouseClick(cell(*list, 0, 0), Qt::LeftButton, {}, QPoint(5, 5));
    drain();
    EXPECT_EQ(list->findChild<FeedbackAnotateViewController*>(), nullptr);
}

// --- in the program's windows --------------------------------------------------------

class UpdateWindows : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory lasts until the process ends and the path put into the
        // environment stays valid for every test of the suite. The variable is set before the
        // application object is created.
        static auto folder = testsupport::TempDir::create("updatewindows");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        SceneFixture::SetUp();
        installSceneManifest([] {});
        // Saved before the two links below are replaced, so TearDown can put the earlier ones
        // back.
        saved_ = SettingsUpdateLinks::current();
        // No feed and no updater: the page stays within this process.
        MacUpdateService::Options options;
        options.edition = &edition_;
        options.isTestAccount = [] { return false; };
        options.sharedDefaults = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(folder_->path() / "shared.json"), std::nullopt));
        service_ = std::make_unique<MacUpdateService>(options);
        SettingsUpdateLinks::current().updateService = [this]() -> const MacUpdateService& { return *service_; };
        SettingsUpdateLinks::current().followCurrentChannel = [] {};
    }
    void TearDown() override {
        // The scenes are torn down first, while the links still lead to this fixture's service;
        // the saved links return afterwards.
        SceneFixture::TearDown();
        SettingsUpdateLinks::current() = saved_;
    }

    // Made anew for each test object, so settings stored by one test do not reach the next. It is
    // separate from the suite's directory.
    std::unique_ptr<testsupport::TempDir> folder_ = std::make_unique<testsupport::TempDir>(
        std::move(testsupport::TempDir::create("updatewindow").value()));
    // Only the live channel is offered, which is why the settings window test expects the live
    // row.
    framework::CalvoriaConfig edition_ = apptest::updateFeedEdition(true, false, false);
    std::unique_ptr<MacUpdateService> service_;
    SettingsUpdateLinks saved_;
};

TEST_F(UpdateWindows, ReleaseNotesOpenInAPopoverWindowThatTheirDoneButtonCloses) {
    // Built without a callback, unlike in the other fixture, so the content opens through the
    // program's own scenes and not as a plain widget.
    ReleaseNotesPresenter presenter;
    auto screen = presenter.makeVersionInfoViewController(true);
    screen->setUpdateInfo({{"VLAP-1: Faster start\n<b>Bold</b> <img src=\"x.png\">", "2.1", 120}});
    screen->setTitle(L10n::titleReleaseNotes());
    presenter.openCustomPopOver(screen);
    drain();
    auto popovers = named(SceneNames::kCustomPopover);
    ASSERT_EQ(popovers.size(), 1u);
    QWidget* window = popovers[0]->scene()->window();
    EXPECT_EQ(window->windowTitle().toStdString(), L10n::titleReleaseNotes());
    auto* notes = window->findChild<VersionInfoViewController*>();
    ASSERT_NE(notes, nullptr);
    drain();
    ASSERT_EQ(notes->simpleSections().size(), 1u);
    EXPECT_EQ(notes->simpleSections()[0]->rows.at(0)->title(), "VLAP-1: Faster start");
    auto* markup = qobject_cast<uikit::TableCell*>(notes->tableView()->cellAt({0, 1}));
    ASSERT_NE(markup, nullptr);
    // A QLabel guesses the format by default and would render these tags as rich text, the image
    // included. Plain text keeps them as literal characters.
    EXPECT_EQ(markup->textLabel()->textFormat(), Qt::PlainText) << "feed markup is shown as text";
    EXPECT_EQ(markup->textLabel()->text(), "<b>Bold</b> <img src=\"x.png\">");

    auto* done = window->findChild<QToolButton*>(QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    drain();
    EXPECT_TRUE(named(SceneNames::kCustomPopover).empty());

    // A screen made but never opened goes with its link.
    auto unopened = presenter.makeVersionInfoViewController(true);
    unopened.reset();
    drain();
    EXPECT_TRUE(named(SceneNames::kCustomPopover).empty());
}

TEST_F(UpdateWindows, SettingsWindowsUpdatesPaneShowsTheUpdatesPage) {
    SceneCoordinator::openSettingsScene();
    drain();
    auto settings = named(SceneNames::kSettingsConfiguration);
    ASSERT_EQ(settings.size(), 1u);
    // findChild does not consider the object it is called on. The settings window may be a named
    // child of the scene's window or that window itself, so the next line falls back to the
    // latter.
    auto* window = qobject_cast<QMainWindow*>(settings[0]->scene()->window()->findChild<QMainWindow*>(
        QStringLiteral("SettingsWindow")));
    if (!window) window = qobject_cast<QMainWindow*>(settings[0]->scene()->window());
    ASSERT_NE(window, nullptr);
    // Matched by object name, so the search does not depend on the translated text. It stays null
    // if the toolbar has no such action.
    QAction* updates = nullptr;
    for (QAction* action : window->findChild<QToolBar*>()->actions())
        if (action->objectName() == QLatin1String("settings.updates")) updates = action;
    ASSERT_NE(updates, nullptr);
    updates->trigger();
    drain();
    // Triggering the action makes the updates page the window's central widget, so it is read from
    // there instead of being searched for by type.
    auto* page = qobject_cast<SettingsUpdateViewController*>(window->centralWidget());
    ASSERT_NE(page, nullptr);
    drain();
    EXPECT_EQ(page->simpleSections().at(1)->rows.at(0)->title(), L10n::titleReleaseNotes() + "live");
}

}  // namespace
}  // namespace app
