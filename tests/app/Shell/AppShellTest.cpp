// The application delegate against recording neighbours: the launch order,
// the SIP set-up on its background queue, the life-cycle handlers with
// their delays; the stored-value migration over real settings files; the
// device identifier and the run-time clock text.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "RecordingNeighbours.h"
#include "app/Service/LogSendHelper.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/DeviceIdentifier.h"
#include "app/Shell/RestTrustSetting.h"
#include "app/Shell/StoredValueMigration.h"
#include "app/Util/QZUserDefaults.h"
#include "QVLogging/Logger.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "pjsipkit/SIPServiceManager.h"
#include "platform/NotificationCenter.h"
#include "testsupport/TempDir.h"

namespace {

using apptest::RecordingNeighbours;
using Steps = std::vector<std::string>;

// The neighbours record step names and hold background and delayed work until a test runs it, so
// the order can be checked without threads or waiting. They and the center are declared before the
// delegate because members are built in that order and the delegate receives both.
class Delegate : public testing::Test {
protected:
    std::shared_ptr<RecordingNeighbours> n = std::make_shared<RecordingNeighbours>();
    platform::NotificationCenter center;
    app::AppDelegate delegate{n, center};
};

TEST_F(Delegate, LaunchRunsItsStepsInOrderAndTheSIPSetUpOnTheBackgroundQueueOnceTheWindowIsShown) {
    EXPECT_TRUE(delegate.didFinishLaunching());
    // The whole list is compared, so an added, missing or swapped launch step fails here. Anyone
    // who changes the launch order must change this list too.
    const Steps mainSteps{"migrateStandardDefaults", "subscribeSystemMetrics", "startRuntimeClock",
                          "storeDeviceIdentifierHash", "updateConfiguration", "deleteAllUserDataIfRequested",
                          "setSpeakerRouteName", "initializeFirstLaunchFlag", "registerIncludesCallsInRecentsDefault",
                          "applyLogSettingsToSIP", "createServiceManagerAndConfigureLogger",
                          "beginAppStartBackgroundTask", "startCrashReporting", "trackEvent:start",
                          "applyThemeBindings", "storeStartupDate", "registerForRemoteNotifications",
                          "registerBackgroundRefreshTask", "installBackgroundTimeEndingHook", "observeLoggedIn"};
    EXPECT_EQ(n->steps, mainSteps);
    // The SIP engine and the server's first request wait for the window.
    ASSERT_EQ(n->backgroundWork.size(), 1u);
    // Cleared between the stages so that each comparison holds only what the latest stage caused.
    n->steps.clear();
    n->showFirstWindow();
    EXPECT_EQ(n->steps, Steps{"fetchServerVersion"});
    // Showing the window adds a second background block. None of the SIP steps has been recorded
    // at this point, since they appear only after runBackground.
    ASSERT_EQ(n->backgroundWork.size(), 2u);
    // The heap hands back what start-up freed once it has settled, off the
    // main thread.
    const auto delayedCount = [&](double seconds, bool main) {
        // Exact comparison of doubles is fine here: the recorder keeps the very value it was
        // given, and nothing is calculated. The flag tells main-queue work from background work.
        return std::count_if(n->delayed.begin(), n->delayed.end(),
                             [&](const auto& each) { return each.seconds == seconds && each.main == main; });
    };
    ASSERT_EQ(n->delayed.size(), 2u);
    EXPECT_EQ(delayedCount(10.0, false), 1);
    n->steps.clear();
    n->runBackground();
    const Steps sipSteps{"trackEvent:appleWatchUnsported", "sip:applySIPSettings", "sip:createCallControl",
                         "sip:initiateSIPInstances", "sip:configureOpus", "sip:wrapDeregistrationRule",
                         "sip:installMediaErrorHook", "sip:enableReinviteAndCallKitMode", "sip:setAccountTimeout",
                         "sip:accessTechnologyDidChange"};
    EXPECT_EQ(n->steps, sipSteps);
    EXPECT_EQ(n->sipAppName, "Calvoria macOS 1.2_B7");
    // Sixty-four characters is also the length of the real device hash, so the value reaches the
    // SIP layer whole and not shortened.
    EXPECT_EQ(n->sipAppIdentifier, std::string(64, 'a'));
    EXPECT_DOUBLE_EQ(n->accountTimeout, 2.4);
    // Searched for rather than compared as a list, because other launch messages land in the same
    // lines.
    EXPECT_NE(std::find(n->infoLines.begin(), n->infoLines.end(), "Did Configure Opus: true"), n->infoLines.end());
    // The brackets with a colon are how an empty set of launch options is printed; the launch
    // above passed none.
    EXPECT_NE(std::find(n->infoLines.begin(), n->infoLines.end(), "Did Finish Launching Finished with Options: [:]"),
              n->infoLines.end());
    // The plug-in loads 0.1 s later on the main queue.
    n->steps.clear();
    // Still two, as before runBackground, so the SIP set-up leaves the number of delayed blocks
    // unchanged.
    ASSERT_EQ(n->delayed.size(), 2u);
    EXPECT_EQ(delayedCount(0.1, true), 1);
    n->runDelayed(0.1);
    EXPECT_EQ(n->steps, Steps{"loadDesktopPlugin"});
}

TEST_F(Delegate, WithoutDeviceHashOrBundleNameTheSIPLayerGetsTheDefaults) {
    n->hash.reset();
    n->name.clear();
    // Has to be set before the launch, because the set-up looks at the state when it decides
    // whether to register the account.
    n->state = platform::AppState::background;
    delegate.didFinishLaunching();
    n->showFirstWindow();
    n->runBackground();
    EXPECT_EQ(n->sipAppIdentifier, "default");
    // rfind with position 0 tests for a prefix. With an empty bundle name the fallback name comes
    // first, and the version text after it is left open.
    EXPECT_EQ(n->sipAppName.rfind("DavirAzizu macOS ", 0), 0u);
    EXPECT_NE(std::find(n->infoLines.begin(), n->infoLines.end(), "Do not register SIP Account in Background."),
              n->infoLines.end());
}

TEST_F(Delegate, AShortcutLaunchPostsItsItemOnceAndLogsEachOption) {
    delegate.didFinishLaunching({{"other", "1"}, {app::AppDelegate::kShortcutItemLaunchKey, "newMessage"}});
    EXPECT_EQ(std::count(n->steps.begin(), n->steps.end(), "postShortcutItem:newMessage"), 1);
    const auto at = std::find(n->steps.begin(), n->steps.end(), "postShortcutItem:newMessage");
    // Stops the test before the iterator is dereferenced and moved to its neighbours.
    ASSERT_NE(at, n->steps.end());
    // In a plain launch these two steps follow each other directly, so the shortcut item must go
    // exactly between them.
    EXPECT_EQ(*(at - 1), "applyThemeBindings");
    EXPECT_EQ(*(at + 1), "storeStartupDate");
    const Steps options{"Found LaunchOptions Key: other", "Value for LaunchOption: 1",
                        std::string("Found LaunchOptions Key: ") + app::AppDelegate::kShortcutItemLaunchKey,
                        "Value for LaunchOption: newMessage"};
    // std::search wants the four lines in one unbroken run, so each value must directly follow its
    // own key. Unrelated lines may stand before or after.
    EXPECT_TRUE(std::search(n->infoLines.begin(), n->infoLines.end(), options.begin(), options.end()) != n->infoLines.end());
}

TEST_F(Delegate, LoggedOutClosesTheCallAndSettingsWindows) {
    delegate.didFinishLaunching();
    n->steps.clear();
    // The launch has to come first, as it is what installs this observer. Being logged in must
    // cause no step; only the change to false closes the windows.
    n->loggedInObserver(true);
    EXPECT_TRUE(n->steps.empty());
    n->loggedInObserver(false);
    EXPECT_EQ(n->steps, Steps{"closeCallAndSettingsScenes"});
}

TEST_F(Delegate, AnOldServerVersionPostsUnsupportedServerVersion) {
    // The parts are compared as numbers: 2.9 is older than 2.17 although it sorts after it as
    // text. The limit itself, 2.17, is accepted, and so is a longer version such as 2.17.1.
    const std::pair<const char*, bool> cases[] = {{"2.16", true}, {"2.17", false}, {"2.17.1", false}, {"3.0", false},
                                                  {"2.9", true}};
    for (const auto& [version, posted] : cases) {
        n->steps.clear();
        n->serverVersion = version;
        delegate.serverVersionCheck();
        EXPECT_EQ(std::count(n->steps.begin(), n->steps.end(), "post:unsupportedServerVersion"), posted ? 1 : 0)
            << version;
    }
    n->steps.clear();
    // With no version known the check still asks the server, but it posts nothing, so a failed
    // fetch does not tell the user that the server is too old.
    n->serverVersion.reset();
    delegate.serverVersionCheck();
    EXPECT_EQ(n->steps, Steps{"fetchServerVersion"});
}

TEST_F(Delegate, LifeCycleNotificationsRunTheirHandlers) {
    // Posts through the same center the delegate was given, so the handlers are reached by their
    // subscriptions and not by direct calls.
    platform::AppLifecycle bus(center);
    delegate.didFinishLaunching();
    n->showFirstWindow();
    n->runBackground();
    // Drops the blocks left over from the launch; otherwise runDelayed below would mix their steps
    // with those of the return to the foreground.
    n->delayed.clear();
    n->steps.clear();

    bus.set(platform::AppState::background);
    n->runBackground();
    // The list includes the work queued for the background, so it is complete only after
    // runBackground. The chat area is marked as in progress before the chat is told to disconnect.
    EXPECT_EQ(n->steps, (Steps{"scheduleAppRefreshTask", "trackEvent:enterBackground", "updateBadgeCountThrottled",
                               "beginDefaultBackgroundTask", "markXMPPAreaInProgress", "chatTarget:disconnected"}));
    EXPECT_EQ(n->warningLines.back(), "CSP: Set XMPP in Progress in disconnect. should be notLogged in in short time.");

    n->steps.clear();
    bus.set(platform::AppState::active);  // foreground, then active
    n->runBackground();
    EXPECT_EQ(n->steps, (Steps{"trackEvent:enterForeground", "checkIfCellularDataRestricted", "fetchServerVersion",
                               "updateBadgeCountThrottled", "endDefaultBackgroundTask", "loadSharedConfig",
                               "storeLastLocalNotificationNow", "chatTarget:connected"}));
    // Registration 0.5 s later for both reasons, calls re-listed after 3 s,
    // codecs re-read after 3.5 s.
    n->steps.clear();
    n->runDelayed(0.5);
    // One move to active yields two registrations, one for each handler, and the reason passed
    // along is what tells them apart.
    EXPECT_EQ(n->registrations, (std::vector<app::RegisterAccountReason>{app::RegisterAccountReason::willEnterForeground,
                                                                         app::RegisterAccountReason::didBecomeActive}));
    n->steps.clear();
    // runDelayed takes whatever is due up to the given time, in order of delay, so the 3 s block
    // and the 3.5 s block both run here.
    n->runDelayed(3.5);
    EXPECT_EQ(n->steps, (Steps{"relistSIPCalls", "reloadCodecList"}));
}

TEST_F(Delegate, SanityCheckReconnectsAChatLeftDisconnectedByALateBackgroundMove) {
    n->xmppState = "notLogedIn";
    // Called directly, without a launch. The handler moves a chat that is not logged in to
    // "inProgress" and logs a warning about it.
    delegate.handleWillEnterForeground();
    n->runBackground();
    EXPECT_EQ(n->warningLines.back(), "CSP: Set XMPP in Progress in onEnterForeground.");
    EXPECT_EQ(n->xmppState, "inProgress");
    n->chatDisconnected = true;  // the background move was processed after the return
    n->steps.clear();
    // Reaches the check that the foreground handler scheduled for 4 s later. It finds the chat
    // disconnected while the app is in front and connects it again.
    n->runDelayed(4.0);
    // Counted rather than compared as a list, since other blocks due within 4 s leave steps of
    // their own.
    EXPECT_EQ(std::count(n->steps.begin(), n->steps.end(), "chatTarget:connected"), 1);
    EXPECT_NE(n->infoLines.back().find("Executed Sanity Check 4.0 after enter foreground."), std::string::npos);
    // In the background the check does nothing.
    n->chatDisconnected = true;
    // The same disconnected chat, but now it is meant to be so: reconnecting would undo the move
    // to the background.
    n->state = platform::AppState::background;
    n->steps.clear();
    delegate.chatSanityCheck(4.0);
    EXPECT_TRUE(n->steps.empty());
}

TEST_F(Delegate, BecomingActiveWithoutCredentialsSkipsTheCodecReread) {
    n->credentials = false;
    delegate.handleDidBecomeActive();
    n->steps.clear();
    n->runDelayed(3.5);
    // Of the blocks due within 3.5 s only the registration leaves a step. It is still attempted
    // without credentials, whereas the codec list is not read again.
    EXPECT_EQ(n->steps, Steps{"registerSIPAccount"});
}

TEST_F(Delegate, TerminationShutsChatDownThenDeregistersSIP) {
    delegate.applicationWillTerminate();
    // The chat is shut down before its repository is closed, and SIP is deregistered last. The
    // order matters, since a repository closed first could still be in use by the chat.
    EXPECT_EQ(n->steps, (Steps{"trackEvent:applicationWillTerminate", "shutdownIM", "closeChatRepository",
                               "stopCrashReporting", "unsubscribeSystemMetrics", "deregisterAndShutDownSIP"}));
    // These lines are written at error level and compared as a whole list, so any further error
    // during termination fails the test.
    EXPECT_EQ(n->errorLines, (Steps{"Application Will Terminate", "Will now ShutDown Dazerer", "Will close Dazerer DB",
                                    "did close Dazerer DB"}));
}

TEST(DeviceIdentifier, HashIsStableAndAbsentWithoutAVendorIdentifier) {
    const auto a = app::deviceIdentifierHash(std::string("0F1E2D3C-0000-4000-8000-00000000ABCD"), std::string("org.x"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a, app::deviceIdentifierHash(std::string("0F1E2D3C-0000-4000-8000-00000000ABCD"), std::string("org.x")));
    // Only the last digit of the vendor identifier differs, which is enough to require another
    // hash.
    EXPECT_NE(a, app::deviceIdentifierHash(std::string("0F1E2D3C-0000-4000-8000-00000000ABCE"), std::string("org.x")));
    // Both parts are required. If either is absent there is no hash at all, rather than one built
    // from the remaining half.
    EXPECT_FALSE(app::deviceIdentifierHash(std::nullopt, std::string("org.x")));
    EXPECT_FALSE(app::deviceIdentifierHash(std::string("A"), std::nullopt));
    // Uses the machine's own values. Two empty results also compare equal, so this holds on a
    // machine that has no identifier.
    EXPECT_EQ(app::deviceIdentifierHash(), app::deviceIdentifierHash());
}

TEST(DeviceIdentifier, MachineIdBecomesAnUpperCaseUUID) {
    auto dir = testsupport::TempDir::create("shellid");
    ASSERT_TRUE(dir);
    const auto file = dir->path() / "machine-id";
    // Thirty-two hex digits and a line end. The newline is dropped and the digits are grouped
    // 8-4-4-4-12 in upper case, so 0f1e2d3c4b5a becomes 0F1E2D3C-4B5A. The temporary stream closes
    // with the statement, so the text is on disk before it is read.
    std::ofstream(file) << "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
    EXPECT_EQ(app::vendorIdentifierFrom(file), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // Opening the file again truncates it, so only the unusable text remains. Like a missing file,
    // it yields no identifier instead of an error.
    std::ofstream(file) << "not an id";
    EXPECT_FALSE(app::vendorIdentifierFrom(file));
    EXPECT_FALSE(app::vendorIdentifierFrom(dir->path() / "missing"));
}

TEST(RestTrustSetting, OnlyAReadableFileReplacesTheSystemStore) {
    auto folder = testsupport::TempDir::create("resttrust");
    ASSERT_TRUE(folder);
    const auto ca = folder->path() / "ca.pem";
    // A bare header line is enough for the setting to be accepted: it looks at whether the file
    // can be read, not at the certificate inside.
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    // Unset, empty, missing, a directory and a real file. The directory exists, so testing for
    // existence alone would wrongly accept it.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {std::string(), false}, {(folder->path() / "missing.pem").string(), false},
        {folder->path().string(), false}, {ca.string(), true}};
    // The REST client's and the chat client's setting, each read from its own variable.
    const std::pair<const char*, std::optional<std::filesystem::path> (*)()> settings[] = {
        {app::kRestCaFileVariable, &app::restCaFileSetting}, {app::kChatCaFileVariable, &app::chatCaFileSetting}};
    // Environment variables belong to the whole process, so each pass removes its variable at the
    // end and later tests start without it.
    for (const auto& [variable, read] : settings) {
        for (const auto& [value, used] : cases) {
            if (value) ::setenv(variable, value->c_str(), 1);
            else ::unsetenv(variable);
            const auto setting = read();
            EXPECT_EQ(setting.has_value(), used) << variable << " " << value.value_or("<unset>");
            if (used) {
                EXPECT_EQ(*setting, ca);
            }
        }
        ::setenv(variable, ca.string().c_str(), 1);
        // With only this variable set, the other reader must stay empty. That assumes the other
        // variable is not already set in the environment the tests run in.
        for (const auto& [other, otherRead] : settings) {
            if (std::string(other) != variable) {
                EXPECT_FALSE(otherRead()) << other;
            }
        }
        ::unsetenv(variable);
    }
}

TEST(RuntimeClock, ElapsedTextHasThreeDecimals) {
    // 2500 ms is 2.5 s, and the zeros are kept to fill three places.
    EXPECT_EQ(app::RuntimeLog::elapsedText(std::chrono::milliseconds(2500), "msg"), "2.500; msg");
    // Comparing addresses shows that both calls return the same object and not two equal ones.
    EXPECT_EQ(&app::RuntimeLog::shared(), &app::RuntimeLog::shared());
}

// Works on real settings files in a temporary folder: one suite for the old standard values and
// one for the shared settings they move to.
class Migration : public testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("shellmig");
        ASSERT_TRUE(made);
        // The folder is held in an optional because it can only be made in SetUp. Replacing it on
        // a further SetUp lets a test start over with empty files.
        dir.emplace(std::move(*made));
        standard = platform::DefaultsSuite::atPath(dir->path() / "standard.json");
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(dir->path() / "shared.json"), std::nullopt));
    }
    // Builds a new object on each call, so calling it twice stands for two launches over the same
    // stored files. Wiping the keychain is only counted.
    app::StoredValueMigration migration() {
        return app::StoredValueMigration(standard, *settings, logger, [this] { ++keychainWipes; });
    }
    std::optional<testsupport::TempDir> dir;
    std::shared_ptr<platform::DefaultsSuite> standard;
    std::shared_ptr<framework::SharedDefaults> settings;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("shell-test");
    int keychainWipes = 0;
};

// The launch's log step hands the stored verbosity to the SIP log router
// as the engine level the router persists for the engine's start.
TEST_F(Migration, LogSettingsReachTheSIPLayerAsItsEngineLevel) {
    // Only setLevelForLogging records anything, so the list holds exactly what the log step passed
    // on, in call order.
    struct Router final : sip::SIPLogManager {
        std::vector<std::int32_t> levels;
        std::int32_t savedLogLevel() const override { return 0; }
        void setSavedLogLevel(std::int32_t) override {}
        void setLevelForLogging(std::int32_t level) override { levels.push_back(level); }
        void logMessage(const std::string&, std::int32_t) override {}
        void stackMediaErrorDetected() override {}
        void stackCallMediaEnded() override {}
        void stackInviteReceived() override {}
        void stackRingingSent() override {}
    } router;
    using V = qvlogging::VerbosityLevel;
    app::LogSendHelper::applyLogSettingsToSIP(settings.get(), &router);  // never set: info
    for (auto verbosity : {V::off, V::error, V::debug, V::verbose}) {
        settings->preferedVerbosityLevel.setWrappedValue(verbosity);
        app::LogSendHelper::applyLogSettingsToSIP(settings.get(), &router);
    }
    // The unset value comes first and gives 4, the level for info. Then off gives 0, error 2,
    // debug 5 and verbose 6. The numbers are not consecutive, so the level cannot be taken from
    // the position in the loop.
    EXPECT_EQ(router.levels, (std::vector<std::int32_t>{4, 0, 2, 5, 6}));
}

TEST_F(Migration, UsableValuesMoveAndOthersStay) {
    standard->set("kKeyDNDModeAktiv", true);
    standard->set("ringtone", "ringtone.caf");
    standard->set("missedCalls", "");
    standard->set("incomingMessages", "other.caf");
    standard->set("overrideSIPPort", "5070");
    // Both codec keys hold a number, but only 5 stands for a choice. The zero is left alone, while
    // the 5 is moved and its key removed.
    standard->set("badcodec", 0);
    standard->set("codec", 5);
    standard->set("kDidAskForSIP", true);
    standard->set("alwaysShowExtendedConnectionState", "true");  // wrong type
    standard->set("eigene_nummer", std::int64_t{42});              // wrong type
    standard->set("historielastreaddate", 100.0);
    // Text that does not parse as JSON is kept under its old key, so a failed migration loses
    // nothing.
    standard->set("AppProvisioningData", "{not json");
    migration().migrateStandardDefaults();

    EXPECT_FALSE(standard->object("kKeyDNDModeAktiv"));
    EXPECT_EQ(settings->preferedRingtone.wrappedValue(), framework::Ringtone::appRingTone);
    // The tone keys are not removed but overwritten with "-". That value is not a usable tone, so
    // the next launch finds nothing to move and leaves the user's later choice as it is.
    EXPECT_EQ(standard->string("ringtone"), "-");
    // An empty old value is a valid choice here: it becomes the phone's own ringtone. An unknown
    // file name, as in the next case, is left in place.
    EXPECT_EQ(settings->preferedMissedCallsTone.wrappedValue(), framework::Ringtone::iPhoneRingtone);
    EXPECT_EQ(standard->string("missedCalls"), "-");
    EXPECT_EQ(standard->string("incomingMessages"), "other.caf");
    EXPECT_EQ(settings->overrideSIPPort.wrappedValue(), "5070");
    EXPECT_FALSE(standard->object("overrideSIPPort"));
    EXPECT_TRUE(standard->object("badcodec"));  // 0: nothing chosen, key stays
    EXPECT_EQ(settings->preferedCodec.wrappedValue(), framework::Codec::opus);
    EXPECT_FALSE(standard->object("codec"));
    EXPECT_TRUE(settings->didAskForSIP.wrappedValue());
    EXPECT_FALSE(standard->object("kDidAskForSIP"));
    EXPECT_TRUE(standard->object("alwaysShowExtendedConnectionState"));
    EXPECT_TRUE(standard->object("eigene_nummer"));
    // The bare number is taken as seconds since the reference date, so 100.0 must arrive
    // unchanged.
    EXPECT_DOUBLE_EQ(settings->lastHistorieShown.wrappedValue().timeIntervalSinceReferenceDate, 100.0);
    EXPECT_FALSE(standard->object("historielastreaddate"));
    EXPECT_TRUE(standard->object("AppProvisioningData"));

    // A later change of a migrated value survives the next start.
    settings->preferedRingtone.setWrappedValue(framework::Ringtone::iPhoneRingtone);
    settings->didAskForSIP.setWrappedValue(false);
    // The second run must not bring back the old values. The ringtone is protected by its "-"
    // marker and the flag by the removal of its key.
    migration().migrateStandardDefaults();
    EXPECT_EQ(settings->preferedRingtone.wrappedValue(), framework::Ringtone::iPhoneRingtone);
    EXPECT_FALSE(settings->didAskForSIP.wrappedValue());
}

TEST_F(Migration, ConfigurationVersionSteps) {
    // Pairs a stored version with the two changes expected from it: verbosity back to info, and
    // the fixed status feature switched off.
    struct Case {
        std::optional<int> stored;
        bool verbositySet;
        bool fixedStatusOff;
    };
    // No stored version gets both changes, version 4 only the second, and version 5 neither, so
    // the steps build on one another and a current installation is left alone.
    for (const auto& c : {Case{std::nullopt, true, true}, Case{4, false, true}, Case{5, false, false}}) {
        // Run by hand so that each case gets a new folder and empty stores; otherwise the version
        // written by the previous case would decide the next one.
        SetUp();
        if (c.stored) standard->set("X-Q-CN", *c.stored);
        // Both settings start at values the steps would change. Starting at info would make the
        // verbosity check pass even if nothing had happened.
        settings->preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::debug);
        settings->enableFixedStatusFeature.setWrappedValue(true);
        migration().updateConfiguration();
        EXPECT_EQ(settings->preferedVerbosityLevel.wrappedValue() == qvlogging::VerbosityLevel::info, c.verbositySet);
        EXPECT_EQ(!settings->enableFixedStatusFeature.wrappedValue(), c.fixedStatusOff);
        // The version ends at 5 whatever it was before, which keeps the steps from running again
        // at the next launch.
        EXPECT_EQ(standard->integer("X-Q-CN"), 5);
    }
}

TEST_F(Migration, WipeOnlyWithTheArgumentThenFirstLaunchIsFalse) {
    standard->set("something", "x");
    // The first argument is the program's own name. Without the explicit option nothing may be
    // deleted, neither the values nor the keychain.
    migration().deleteAllUserDataIfRequested({"Calvoria"});
    EXPECT_TRUE(standard->object("something"));
    EXPECT_EQ(keychainWipes, 0);
    migration().deleteAllUserDataIfRequested({"Calvoria", "--delete-all-user-data"});
    EXPECT_TRUE(standard->dictionaryRepresentation().empty());
    EXPECT_EQ(keychainWipes, 1);
    // After the wipe the key is absent, so it is created as false. The second call below finds a
    // stored true and must leave it, so the method only fills a gap.
    migration().initializeFirstLaunchFlag();
    EXPECT_EQ(standard->boolean("kFirstLaunch"), false);
    standard->set("kFirstLaunch", true);
    migration().initializeFirstLaunchFlag();
    EXPECT_EQ(standard->boolean("kFirstLaunch"), true);
}

}  // namespace
