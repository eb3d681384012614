// The actions of a voicemail bubble against the HTTPS test server, with the
// clipboard of an offscreen Qt application.

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Util/Extensions/EntryBubbleActionMakers.h"
#include "app/Util/Extensions/VoiceMailActions.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/L10n/L10n.h"

namespace {

using apptest::pbx;
using apptest::route;
using framework::MessageAction;
using Outcome = MessageAction::MessageActionOutcome;

// The application is built on the first call and is not deleted here, so each test in the process
// shares the same one. The argument count and vector are static because QGuiApplication refers to
// them for as long as it lives.
QGuiApplication& guiApplication() {
    static int argc = 1;
    static char name[] = "voicemail-actions-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        // Qt picks its platform plugin while the application is being constructed, so the variable
        // has to be set before the next line. The offscreen plugin lets the clipboard work without
        // a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *application;
}

// Each test gets a service of its own that talks to the test server and keeps its cache in the
// fixture's temporary folder. The order in SetUp matters: the server is reset before routes are
// added, and the account is in the keychain before the service is created.
class VoiceMailActions : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        guiApplication();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(keychain
                        ->updateRestUserData(std::make_shared<framework::RESTUserData>(apptest::serverHost(),
                                                                                      apptest::validStoredToken()))
                        .ok());
        framework::QVCacheManager::Options options;
        // The folder's path is copied into the lambda, so the provider does not refer back to the
        // fixture.
        options.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir; };
        options.now = [] { return std::chrono::system_clock::now(); };
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.cacheManager = std::make_shared<framework::QVCacheManager>(options);
        service = app::QVServiceManager::create(env);
        // These two lists are what a reload asks for. Empty arrays give such a request a
        // well-formed answer, so a test needs routes of its own just for the request it is about.
        ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
        ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    }
    void TearDown() override {
        // The service goes first, then the loop runs one more second, so that work it left queued
        // is run before the base class takes its parts down.
        service.reset();
        loop->advance(std::chrono::seconds(1));
        ServiceFixture::TearDown();
    }

    // Runs an action to its end and returns the outcome it reported, or nullopt when none was
    // reported before the loop gave up waiting. The result and the flag are shared with the
    // callback, so a report that comes after such a return still writes to live memory.
    std::optional<Outcome> run(const MessageAction& action) {
        auto result = std::make_shared<std::optional<Outcome>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        action.action()(nullptr, nullptr, [result, done](Outcome outcome) {
            *result = outcome;
            // The flag is set after the outcome is written. The waiting side reads the outcome
            // after seeing the flag, so the atomic orders the two even when the callback runs on
            // another thread.
            done->store(true);
            platform::MainQueue::async([] {});
        });
        if (!loop->runUntil([done] { return done->load(); })) return std::nullopt;
        return *result;
    }

    std::shared_ptr<app::QVServiceManager> service;
};

app::QVVoiceMail::Ptr voiceMail(std::int64_t id, const std::string& number) {
    auto made = std::make_shared<app::QVVoiceMail>();
    made->id = id;
    made->callerNumber = number;
    return made;
}

// Entry 5 is deleted with 204 and entry 6 is refused with 500. Both must end in needReload and in
// a new request for the list, so the outcome alone does not tell whether the server deleted the
// entry.
TEST_F(VoiceMailActions, DeleteThenCopyAndARefusedDeleteStillReloads) {
    ASSERT_TRUE(route("DELETE", "/api/v1/voice-mail/voice-messages/5", 204, ""));
    ASSERT_TRUE(route("DELETE", "/api/v1/voice-mail/voice-messages/6", 500, "{}"));
    for (const auto& [id, status] : std::vector<std::pair<int, const char*>>{{5, "accepted"}, {6, "refused"}}) {
        // Without this the reload of entry 5 would still be on record and would satisfy the check
        // for entry 6.
        ASSERT_TRUE(pbx().server->clearRequests());
        auto item = voiceMail(id, "+49 30 1234");
        const auto actions = app::voiceMailActions(item, service);
        ASSERT_EQ(actions.size(), 2u);
        EXPECT_EQ(actions[0]->actionType(), MessageAction::ActionType::itemDeletion);
        EXPECT_EQ(actions[0]->systemImageName(), "trash");
        EXPECT_EQ(actions[0]->triggerTypes(), std::vector{MessageAction::TriggerType::longPress});
        EXPECT_FALSE(actions[0]->allowDirectExecution());
        EXPECT_EQ(actions[1]->actionType(), MessageAction::ActionType::pasteBoardActions);
        EXPECT_EQ(actions[1]->systemImageName(), "doc.on.doc");
        EXPECT_EQ(run(*actions[0]), std::optional<Outcome>(Outcome::needReload)) << status;
        bool reloaded = false;
        const auto sent = pbx().server->requests();
        ASSERT_TRUE(sent);
        for (const auto& request : *sent) {
            // One matching request anywhere in the record is enough. The recorded path includes
            // the REST prefix, which the routes above leave out.
            reloaded |= request.method == "GET" &&
                        request.path == std::string(apptest::kRestPrefix) + "/api/v1/voice-mail/voice-messages";
        }
        EXPECT_TRUE(reloaded) << status;
    }
}

TEST_F(VoiceMailActions, CopyPutsTheNumberOnTheClipboardUnlessTheEntryIsGone) {
    QGuiApplication::clipboard()->setText("before");
    auto item = voiceMail(7, "0301234567");
    const auto actions = app::voiceMailActions(item, service);
    EXPECT_EQ(run(*actions[1]), std::optional<Outcome>(Outcome::noReloadneeded));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0301234567");

    QGuiApplication::clipboard()->setText("before");
    auto gone = voiceMail(8, "0309999");
    // The delete action holds its entry; the copy action alone does not.
    auto copy = app::voiceMailActions(gone, service)[1];
    // The vector returned above was a temporary, so its delete action is already destroyed. This
    // reset therefore drops the last strong reference, and the copy action finds no entry to read
    // a number from.
    gone.reset();
    EXPECT_EQ(run(*copy), std::optional<Outcome>(Outcome::noReloadneeded));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

// Keeps the alerts in the order they were presented, so a test can count them and read their text.
struct RecordingAlerts : app::AlertPresenterLink {
    std::vector<app::AlertModel> shown;
    void present(app::AlertModel alert, const std::string&, bool) override { shown.push_back(std::move(alert)); }
    void openAppSettings() override {}
};

// A call entry's delete hides it on the server; success reloads the call
// history, a refusal is shown and nothing is reloaded.
TEST_F(VoiceMailActions, ACallEntrysDeleteReloadsOnSuccessAndShowsARefusal) {
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/5", 200,
                      R"({"callerHistoryID":5,"date":"2026-12-17T08:00:00","duration":0,"enumCall":false,)"
                      R"("invisible":true,"jabberID":"","jabberName":"","name":"Ann","number":"0301234",)"
                      R"("privateCall":false,"read":false,"status":"Incoming_Missed","transferFrom":"","transferTo":""})"));
    ASSERT_TRUE(route("PUT", "/api/v1/call-histories/6", 500, "{}"));
    auto alerts = std::make_shared<RecordingAlerts>();
    app::EntryActionServices services;
    services.serviceManager = service;
    services.alerts = alerts;
    for (const auto& [id, accepted] : std::vector<std::pair<int, bool>>{{5, true}, {6, false}}) {
        ASSERT_TRUE(pbx().server->clearRequests());
        auto call = std::make_shared<app::CallItem>(std::to_string(id), app::CallItem::Status::missed, "Ann", 0, "0301234",
                                                    app::CallItem::Clock::now(), std::nullopt, std::nullopt, false,
                                                    false, false);
        // The first action is the delete. It reports that no reload is needed in both cases,
        // because it requests the history itself after a success; the difference shows in the
        // requests and alerts below.
        EXPECT_EQ(run(*app::callItemActions(call, services)[0]), std::optional<Outcome>(Outcome::noReloadneeded));
        const auto sent = pbx().server->requests();
        ASSERT_TRUE(sent);
        std::vector<std::string> seen;
        for (const auto& request : *sent) {
            // The prefix is cut off so that the entries compare with plain paths. A path shorter
            // than the prefix would make substr throw.
            seen.push_back(request.method + " " + request.path.substr(std::string(apptest::kRestPrefix).size()));
            if (request.method == "PUT") {
                // Both sides are parsed, so key order and spacing in the body do not matter.
                EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(R"({"invisible":true,"read":false})"));
            }
        }
        const std::string put = "PUT /api/v1/call-histories/" + std::to_string(id);
        EXPECT_NE(std::find(seen.begin(), seen.end(), put), seen.end()) << id;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /api/v1/call-histories"), accepted ? 1 : 0) << id;
        // The alerts are not cleared between rows, so the accepted row has to come before the
        // refused one.
        EXPECT_EQ(alerts->shown.size(), accepted ? 0u : 1u) << id;
    }
    EXPECT_EQ(alerts->shown.back().message, framework::L10n::deleteNotPossible());
}

}  // namespace
